// kqctl config save, load and show end to end against kqsim on a pseudo-terminal: what
// a production line's script does with a customer's configuration file.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <sstream>

#include "FileBytes.h"
#include "KqsimProcess.h"
#include "RunCommand.h"
#include "config/ConfigCodec.h"
#include "config/ConfigFields.h"
#include "config/FieldWords.h"

namespace kq::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Splits text at newlines. A last line without a newline is still kept, and a final newline adds
// no empty line.
std::vector<std::string> Lines(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

// Every test runs once for each model given in the instantiation below.
class KqctlConfig : public ::testing::TestWithParam<uint8_t> {
  protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("kqctlcfg-" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "logos");
        // kqctl maps port numbers through this pattern to dir/COM0, dir/COM2 and so on.
        setenv("KQIFACE_PORTS", (dir / "COM%d").c_str(), 1);
    }
    void TearDown() override {
        unsetenv("KQIFACE_PORTS");
        fs::remove_all(dir);
    }
    // kqctl run in dir, the working folder that holds logos/.
    CommandResult Kqctl(const std::string& arguments) const {
        return RunCommand("cd '" + dir.string() + "' && " + KQCTL_PATH + " " + arguments);
    }
    uint8_t Model() const { return GetParam(); }
    // The file extension kqctl saves and loads for the model under test.
    std::string Extension() const { return Model() == 0x82 ? ".kq350sd" : ".kqc"; }
    // Where kqsim --state keeps the current and the default configuration.
    Bytes UnitCurrent() const {
        // The file kqsim's state folder keeps as the current configuration depends on the model.
        return ReadBytes(Model() == 0x82 ? dir / "state" / "configuration-0x82.bin"
                                         : dir / "state" / "block-590.bin");
    }
    Bytes UnitDefault() const {
        return ReadBytes(Model() == 0x82
                             ? dir / "state" / "unit-files" / "KQ350HD" / "default11.cfg"
                             : dir / "state" / "block-595.bin");
    }

    fs::path dir;
};

TEST_P(KqctlConfig, SaveChangeLoadShowAndDiff) {
    const Bytes logo(900, 0x5A);
    // The factory configuration names this logo, so the load finds it in logos/ under the working
    // folder.
    WriteBytes(dir / "logos" / "kq.dg1", logo);  // the logo the factory configuration names
    char model[8];
    // Formats the model as "0x82" or "0x78" for kqsim; 8 bytes holds the four characters and the
    // terminator.
    std::snprintf(model, sizeof model, "0x%02X", Model());
    KqsimProcess sim(dir / "COM2", {"--model", model, "--state", (dir / "state").string()});
    ASSERT_TRUE(sim.Running());

    // Runs without --port, so kqctl has to find the unit on COM2 among the ports by itself.
    const auto saved = Kqctl("config save customer");
    ASSERT_EQ(saved.exitCode, 0) << saved.output;
    const fs::path file = dir / ("customer" + Extension());
    // The saved file gets the model's extension appended and must equal the unit's current bytes
    // exactly.
    ASSERT_EQ(ReadBytes(file), UnitCurrent()) << saved.output;

    ConfigRecord record;
    ASSERT_NE(DecodeConfigBlock(ReadBytes(file), Model(), record), DecodeOutcome::Unrecognised);
    record.frequencyKHz = 602000;
    Bytes changed(kConfigBlockSize);
    // The block is re-encoded with the new frequency and cut to the length the encoder reports.
    changed.resize(EncodeConfigBlock(record, Model(), changed).value());
    WriteBytes(dir / ("changed" + Extension()), changed);

    const auto loaded = Kqctl("config load changed");
    ASSERT_EQ(loaded.exitCode, 0) << loaded.output;
    // Loading writes the file to both the current and the default configuration.
    EXPECT_EQ(UnitCurrent(), changed);
    EXPECT_EQ(UnitDefault(), changed) << "the file became the unit's default too";
    // On model 0x82 the load also copies the logo to the card, and the output says the unit is
    // back.
    if (Model() == 0x82) {
        EXPECT_EQ(ReadBytes(dir / "state" / "card" / "logo.dg1"), logo);
        EXPECT_NE(loaded.output.find("the unit is back"), std::string::npos) << loaded.output;
    }

    const auto unitShown = Kqctl("config show");
    const auto fileShown = Kqctl("config show customer" + Extension());
    ASSERT_EQ(unitShown.exitCode, 0) << unitShown.output;
    ASSERT_EQ(fileShown.exitCode, 0) << fileShown.output;
    // Both show outputs must have the same number of lines, and only the frequency line may
    // differ. The first line is the reference.
    const auto a = Lines(fileShown.output), b = Lines(unitShown.output);
    ASSERT_EQ(a.size(), b.size());
    std::vector<std::pair<std::string, std::string>> differing;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i])
            differing.emplace_back(a[i], b[i]);
    }
    EXPECT_EQ(differing, (std::vector<std::pair<std::string, std::string>>{
                             {"frequencyKHz = 474000", "frequencyKHz = 602000"}}));
    EXPECT_EQ(a.front(),
              Model() == 0x82 ? "reference = \"KQ350SD-0001\"" : "reference = \"KQ300-0001\"");
}

TEST_P(KqctlConfig, AFileWithAValueThePageRefusesIsNotSent) {
    char model[8];
    std::snprintf(model, sizeof model, "0x%02X", Model());
    KqsimProcess sim(dir / "COM0", {"--model", model, "--state", (dir / "state").string()});
    ASSERT_TRUE(sim.Running());
    ASSERT_EQ(Kqctl("--port 0 config save good").exitCode, 0);
    ConfigRecord record;
    DecodeConfigBlock(ReadBytes(dir / ("good" + Extension())), Model(), record);
    // A bit rate the unit would refuse (20000 kb/s): the encoder would correct it, so
    // it is patched into the bytes in place of a marker value.
    record.videoBitrate = 11111;
    Bytes block(kConfigBlockSize);
    block.resize(EncodeConfigBlock(record, Model(), block).value());
    int patched = 0;
    for (size_t i = 0; i + 1 < block.size(); ++i) {
        if (block[i] == (11111 & 0xFF) && block[i + 1] == (11111 >> 8)) {
            block[i] = 20000 & 0xFF;
            block[i + 1] = 20000 >> 8;
            ++patched;
        }
    }
    ASSERT_EQ(patched, 1);
    WriteBytes(dir / ("odd" + Extension()), block);

    const auto loaded = Kqctl("--port 0 config load odd");
    // The load fails, naming the field, its value and the allowed range.
    EXPECT_EQ(loaded.exitCode, 1) << loaded.output;
    EXPECT_NE(loaded.output.find("videoBitrate is 20000, not between 5000 and 12000"),
              std::string::npos)
        << loaded.output;
    EXPECT_NE(loaded.output.find("nothing was written to the unit"), std::string::npos);
    // A fresh save must match the first one, which shows the unit kept its configuration.
    ASSERT_EQ(Kqctl("--port 0 config save after").exitCode, 0);
    EXPECT_EQ(ReadBytes(dir / ("after" + Extension())), ReadBytes(dir / ("good" + Extension())))
        << "the unit holds what it held";

    // A file that does not exist also fails before anything reaches the unit.
    const auto missing = Kqctl("config load nowhere");
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.output.find("nothing was written to the unit"), std::string::npos)
        << missing.output;
    // The path as it was given comes first, then the name the extension made of it.
    const auto device = Kqctl("--port 0 config load /dev/zero");
    EXPECT_EQ(device.exitCode, 1);
    EXPECT_NE(device.output.find("cannot use /dev/zero: /dev/zero" + Extension()),
              std::string::npos)
        << device.output;
}

// Every coded field just outside its list on the page of the unit's model: the file is
// refused naming the field, and nothing reaches the unit.
TEST_P(KqctlConfig, EachCodedFieldOutsideItsListIsRefusedByName) {
    char model[8];
    std::snprintf(model, sizeof model, "0x%02X", Model());
    KqsimProcess sim(dir / "COM0", {"--model", model, "--state", (dir / "state").string()});
    ASSERT_TRUE(sim.Running());
    ASSERT_EQ(Kqctl("--port 0 config save good").exitCode, 0);
    const Bytes good = ReadBytes(dir / ("good" + Extension()));
    ConfigRecord base;
    DecodeConfigBlock(good, Model(), base);
    int fields = 0;
    for (const ConfigField& field : ConfigFieldsOf(Model())) {
        const Words words = FieldWords(field.name, Model());
        // Fields with no word list, or with no numeric member, are skipped.
        if (words.empty() || field.number == nullptr) {
            continue;
        }
        SCOPED_TRACE(field.name);
        ++fields;
        ConfigRecord record = base;
        // words.size() is the first value past a list numbered from 0, so it lies just outside the
        // list.
        record.*field.number = static_cast<int32_t>(words.size());
        Bytes block(kConfigBlockSize);
        block.resize(EncodeConfigBlock(record, Model(), block).value());
        WriteBytes(dir / ("odd" + Extension()), block);
        const auto loaded = Kqctl("--port 0 config load odd");
        EXPECT_EQ(loaded.exitCode, 1) << loaded.output;
        EXPECT_NE(loaded.output.find(std::string(field.name) + " is " +
                                     std::to_string(words.size()) + ", not one of its"),
                  std::string::npos)
            << loaded.output;
        EXPECT_NE(loaded.output.find("nothing was written to the unit"), std::string::npos);
    }
    // The count ensures every list on the model's page was tried: 13 for 0x82 and 11 for 0x78.
    EXPECT_EQ(fields, Model() == 0x82 ? 13 : 11) << "every list of the model's page";
    EXPECT_EQ(UnitCurrent(), good) << "the unit holds what it held";
    // Neither model's default file exists, so no refused load made a default.
    EXPECT_FALSE(fs::exists(dir / "state" / "block-595.bin") ||
                 fs::exists(dir / "state" / "unit-files" / "KQ350HD" / "default11.cfg"))
        << "no default was made";
}

// A default step the unit did not take ends with exit 1 and names the step, and a
// configuration the unit did not take is never made the default.
TEST_P(KqctlConfig, ADefaultStepTheUnitDidNotTakeFailsNamingTheStep) {
    char model[8];
    std::snprintf(model, sizeof model, "0x%02X", Model());
    const struct {
        const char* name;
        std::vector<std::string> fault;
        const char* says;
    } cases82[] =
        {
            {"shell lines refused", {"--refuse", "0x80"}, "shell line \"cp /KQ350HD/current11.cfg"},
            {"configuration write refused",
             {"--refuse", "0x50"},
             "the configuration was not written"},
        },
      cases78[] = {
          {"block 595 keeps nothing", {"--read-only-block", "595"}, "block 595"},
          {"commits refused", {"--refuse", "0xB0"}, "the configuration was not written"},
      };
    // Selects the case list of the model under test; both arrays share one element type.
    for (const auto& c : Model() == 0x82 ? std::span(cases82) : std::span(cases78)) {
        SCOPED_TRACE(c.name);
        // The state folder is wiped for each case. A kqsim without faults saves good, and it ends
        // at the closing brace so the faulty kqsim can take COM0.
        fs::remove_all(dir / "state");
        {
            KqsimProcess sim(dir / "COM0", {"--model", model, "--state", (dir / "state").string()});
            ASSERT_TRUE(sim.Running());
            ASSERT_EQ(Kqctl("--port 0 config save good").exitCode, 0);
        }
        // Records the default as it was before, or empty when the unit has none yet.
        const Bytes defaultBefore =
            fs::exists(dir / "state" / "block-595.bin") ||
                    fs::exists(dir / "state" / "unit-files" / "KQ350HD" / "default11.cfg")
                ? UnitDefault()
                : Bytes{};
        std::vector<std::string> arguments = {"--model", model, "--state",
                                              (dir / "state").string()};
        arguments.insert(arguments.end(), c.fault.begin(), c.fault.end());
        KqsimProcess sim(dir / "COM0", arguments);
        ASSERT_TRUE(sim.Running());
        // Both commands must exit 1, name the step the unit did not take, and never claim to have
        // made the default.
        for (const char* command : {"config default", "config load good"}) {
            SCOPED_TRACE(command);
            const auto run = Kqctl(std::string("--port 0 ") + command);
            EXPECT_EQ(run.exitCode, 1) << run.output;
            EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
            EXPECT_EQ(run.output.find("made it the unit's default configuration"),
                      std::string::npos)
                << run.output;
        }
        const bool hasDefault =
            fs::exists(dir / "state" / "block-595.bin") ||
            fs::exists(dir / "state" / "unit-files" / "KQ350HD" / "default11.cfg");
        // The default file, whether present or absent, is compared with its state before the
        // commands ran.
        EXPECT_EQ(hasDefault ? UnitDefault() : Bytes{}, defaultBefore)
            << "the default is unchanged";
    }
}

// Test names read Model82 and Model78 instead of parameter indices.
INSTANTIATE_TEST_SUITE_P(Models, KqctlConfig, ::testing::Values(uint8_t{0x82}, uint8_t{0x78}),
                         [](const ::testing::TestParamInfo<uint8_t>& p) {
                             return p.param == 0x82 ? std::string("Model82")
                                                    : std::string("Model78");
                         });

}  // namespace
}  // namespace kq::test
