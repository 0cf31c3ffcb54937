// kqctl provision against kqsim --units: whole batches as a production line runs them,
// judged by what each simulated unit holds afterwards, the requests it received and the
// records written.

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "FactoryConfig.h"
#include "FileBytes.h"
#include "KqsimUnits.h"
#include "RunCommand.h"
#include "config/ConfigCodec.h"
#include "config/IqTable.h"
#include "firmware/Md5.h"
#include "platform/Sha256.h"
#include "text/Json.h"

namespace kq::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

std::string Model(uint8_t model) {
    return model == 0x82 ? "0x82" : "0x78";
}

// A model code that names itself in test names: 0x82, 0x78.
struct UnitModel {
    uint8_t code;
};
void PrintTo(const UnitModel& m, std::ostream* out) {
    *out << Model(m.code);
}

class Provision : public ::testing::TestWithParam<UnitModel> {
  protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("kqprov-" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "logos");
        fs::create_directories(dir / "config");
        fs::create_directories(dir / "iq");
        model = GetParam().code;
        WriteBytes(dir / "logos" / "kq.dg1", Bytes(900, 0x5A));
        // The site's configuration: the factory's on another channel, naming the logo.
        ConfigRecord site = sim::FactoryRecord(model);
        site.frequencyKHz = 602000;
        site.logoName = u"kq.dg1";
        Bytes block(kConfigBlockSize);
        block.resize(EncodeConfigBlock(site, model, block).value());
        WriteBytes(dir / "config" / ("site" + Extension()), block);
        std::string references;
        for (int i = 1; i <= 6; ++i) {
            const std::string reference = "R-" + std::to_string(i);
            references += reference + "\n";
            // Each unit's own calibration: the factory table with one row its own.
            IqTable table = sim::FactoryIqTable();
            table.rows[2].dAmp = 100 + i;
            WriteBytes(dir / "iq" / (reference + ".iqc"), EncodeIqFile(table));
        }
        std::ofstream(dir / "references.txt") << references;
        const std::string make =
            std::string(KQSIM_PATH) + " --make-firmware '" + (dir / "firmware").string() +
            "' --model " + Model(model) +
            (model == 0x82 ? " --sw 22 --size 32768" : " --sw 11 --hw 3 --size 4096");
        ASSERT_EQ(RunCommand(make).exitCode, 0);
        WriteRecipe("firmware = \"firmware\"\nconfiguration = \"config/site" + Extension() +
                    "\"\nreferences = \"references.txt\"\n" +
                    (model == 0x78 ? "iq = \"iq\"\n" : ""));
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string Extension() const { return model == 0x82 ? ".kq350sd" : ".kqc"; }
    void WriteRecipe(const std::string& keys) const {
        std::ofstream(dir / "site.toml") << "model = " << Model(model) << "\nhardware = [3]\n"
                                         << keys;
    }
    std::vector<std::string> UnitOptions(const std::string& state) const {
        return {"--model", Model(model), "--state", (dir / state).string(), "--boot-ms", "200"};
    }
    static std::string Ports(int count) {
        std::string ports;
        for (int k = 1; k <= count; ++k) {
            ports += " --port ports/COM" + std::to_string(k);
        }
        return ports;
    }
    CommandResult Kqctl(const std::string& arguments) const {
        return RunCommand("cd '" + dir.string() + "' && " + KQCTL_PATH + " provision site.toml" +
                          arguments);
    }
    std::vector<Json> Records() const {
        std::ifstream in(dir / "records" / "site.jsonl");
        std::vector<Json> records;
        for (std::string line; std::getline(in, line);) {
            const auto parsed = ParseJson(line);
            EXPECT_TRUE(parsed && parsed->is_object()) << line;
            if (parsed) {
                records.push_back(*parsed);
            }
        }
        return records;
    }
    // Where kqsim --state keeps unit k's configuration and default.
    fs::path UnitFolder(const std::string& state, int k) const {
        return dir / state / ("COM" + std::to_string(k));
    }
    fs::path Current(const fs::path& unit) const {
        return model == 0x82 ? unit / "configuration-0x82.bin" : unit / "block-590.bin";
    }
    // The requests that change what a unit holds, as kqsim logs them.
    std::regex Writes() const {
        return std::regex(model == 0x82 ? "request (50|80|A0|20|C0) "
                                        : "request (B0|D0|C0 0[04]) ");
    }
    static std::string Sha256(const fs::path& file) { return Sha256Hex(ReadBytes(file)); }
    static std::string Steps(const Json& record) {
        std::string text;
        for (const Json& step : record["steps"]) {
            text +=
                step["name"].get<std::string>() + "=" + step["outcome"].get<std::string>() + " ";
        }
        return text;
    }

    fs::path dir;
    uint8_t model = 0x82;
};

// Three units readied at once hold the site's configuration with a reference each, made
// their default (with the logo), the newer firmware and their own IQ table; the records
// name what was read back by its digest. A second run finds every unit as asked and
// sends nothing that writes.
TEST_P(Provision, BatchPassesAndASecondRunWritesNothing) {
    KqsimUnits sim(dir / "ports", 3, UnitOptions("state"), dir / "kqsim.log");
    ASSERT_TRUE(sim.Running());
    const auto first = Kqctl(Ports(3));
    ASSERT_EQ(first.exitCode, 0) << first.output;
    const auto records = Records();
    ASSERT_EQ(records.size(), 3u) << first.output;
    std::set<std::string> references;
    for (const Json& r : records) {
        const int k = r["slot"].get<int>();
        const fs::path unit = UnitFolder("state", k);
        EXPECT_EQ(r["verdict"], "PASS") << r.dump();
        EXPECT_EQ(r["reason"], nullptr);
        EXPECT_EQ(r["model"], Model(model));
        EXPECT_EQ(Steps(r).find("failed"), std::string::npos) << Steps(r);
        const std::string reference = r["reference"].get<std::string>();
        references.insert(reference);
        ConfigRecord held;
        DecodeConfigBlock(ReadBytes(Current(unit)), model, held);
        EXPECT_EQ(held.frequencyKHz, 602000);
        EXPECT_EQ(held.reference, std::u16string(reference.begin(), reference.end()));
        EXPECT_EQ(r["config_sha256"], Sha256(Current(unit)));
        // What the unit held before the run, kept beside the records.
        ASSERT_FALSE(r["backup"].empty());
        EXPECT_EQ(ReadBytes(dir / "records" / r["backup"][0].get<std::string>()),
                  sim::FactoryBlock(model));
        if (model == 0x82) {
            EXPECT_EQ(r["software_after"], 22);
            EXPECT_EQ(ReadBytes(unit / "unit-files" / "KQ350HD" / "default11.cfg"),
                      ReadBytes(Current(unit)));
            EXPECT_EQ(ReadBytes(unit / "card" / "logo.dg1"), Bytes(900, 0x5A));
            EXPECT_EQ(r["logo_md5"], FileDigestHex(dir / "logos" / "kq.dg1"));
            EXPECT_EQ(r["default_sha256"], nullptr);  // nothing reads it back
            EXPECT_EQ(r["iq_sha256"], nullptr);
        } else {
            EXPECT_EQ(r["default_sha256"], Sha256(unit / "block-595.bin"));
            EXPECT_EQ(ReadBytes(unit / "block-595.bin"), ReadBytes(Current(unit)));
            const fs::path iq = dir / "iq" / (reference + ".iqc");
            EXPECT_EQ(r["iq_sha256"], Sha256(iq));
            EXPECT_EQ(DecodeIqBlock(ReadBytes(unit / "block-600.bin")),
                      DecodeIqFile(ReadBytes(iq)));
            EXPECT_NE(Steps(r).find("firmware=changed"), std::string::npos) << Steps(r);
        }
    }
    EXPECT_EQ(references, (std::set<std::string>{"R-1", "R-2", "R-3"}));

    const size_t logged = sim.Log().size();
    const auto second = Kqctl(Ports(3));
    ASSERT_EQ(second.exitCode, 0) << second.output;
    const auto again = Records();
    ASSERT_EQ(again.size(), 6u);
    for (size_t i = 3; i < 6; ++i) {
        const Json& r = again[i];
        EXPECT_EQ(r["verdict"], "PASS");
        EXPECT_TRUE(std::regex_search(Steps(r), std::regex("^(\\w+=(ok|skipped) )+$")))
            << Steps(r) << r.dump();
        const auto firstOfSlot = std::find_if(
            records.begin(), records.end(), [&](const Json& f) { return f["slot"] == r["slot"]; });
        EXPECT_EQ(r["reference"], (*firstOfSlot)["reference"]);
        EXPECT_EQ(r["config_sha256"], (*firstOfSlot)["config_sha256"]);
    }
    const std::string log = sim.Log().substr(logged);
    EXPECT_FALSE(std::regex_search(log, Writes())) << log;

    // The records as a table and as CSV, one row per unit.
    const auto csv = RunCommand(std::string(KQCTL_PATH) + " records '" +
                                (dir / "records" / "site.jsonl").string() + "' --csv");
    EXPECT_EQ(csv.exitCode, 0);
    EXPECT_EQ(std::count(csv.output.begin(), csv.output.end(), '\n'), 7) << csv.output;
    EXPECT_EQ(csv.output.rfind("run,station,operator,", 0), 0u) << csv.output;
}

// --check reads every unit and says what each step would change; no unit receives a
// request that writes, no reference is given, and the records say CHECK.
TEST_P(Provision, CheckWritesNothing) {
    KqsimUnits sim(dir / "ports", 2, UnitOptions("state"), dir / "kqsim.log");
    ASSERT_TRUE(sim.Running());
    std::map<fs::path, Bytes> before;
    for (const auto& entry : fs::recursive_directory_iterator(dir / "state")) {
        if (entry.is_regular_file()) {
            before[entry.path()] = ReadBytes(entry.path());
        }
    }
    const auto run = Kqctl(Ports(2) + " --check");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const auto records = Records();
    ASSERT_EQ(records.size(), 2u);
    std::set<std::string> promised;
    for (const Json& r : records) {
        EXPECT_EQ(r["verdict"], "CHECK");
        const std::string steps = Steps(r);
        EXPECT_NE(steps.find("firmware=would-change"), std::string::npos) << steps;
        EXPECT_NE(steps.find("configuration=would-change"), std::string::npos) << steps;
        EXPECT_NE(steps.find("default=would-change"), std::string::npos) << steps;
        if (model == 0x78) {
            EXPECT_NE(steps.find("iq=would-change"), std::string::npos) << steps;
        }
        for (const Json& step : r["steps"]) {
            if (step["name"] == "configuration") {
                const std::string message = step["message"].get<std::string>();
                EXPECT_NE(message.find("frequencyKHz 474000 -> 602000"), std::string::npos)
                    << message;
                std::smatch given;
                if (std::regex_search(message, given, std::regex("\"(R-\\d)\""))) {
                    promised.insert(given[1]);
                }
            }
        }
    }
    EXPECT_EQ(promised.size(), 2u) << "each unit is promised a reference of its own";
    for (const auto& [path, bytes] : before) {
        EXPECT_EQ(ReadBytes(path), bytes) << path;
    }
    EXPECT_FALSE(std::regex_search(sim.Log(), Writes())) << sim.Log();
    EXPECT_EQ(ReadBytes(dir / "records" / "site.jsonl.given"), Bytes());
}

INSTANTIATE_TEST_SUITE_P(Models, Provision, ::testing::Values(UnitModel{0x82}, UnitModel{0x78}),
                         [](const auto& m) { return m.param.code == 0x82 ? "m82" : "m78"; });

class ProvisionLine : public Provision {};

// A unit of the wrong model, one that goes silent in the middle of its firmware and one
// pulled out in the middle of it: each fails with its record saying where, nothing is
// written to the wrong one, and the unit beside them passes.
TEST_P(ProvisionLine, FailuresStayWithTheirUnit) {
    std::vector<std::string> options = UnitOptions("state");
    options.insert(options.end(), {"--unit", "2", "--model", "0x78", "--unit", "3", "--stop-after",
                                   "12", "--unit", "4", "--unplug-at", "12"});
    KqsimUnits sim(dir / "ports", 4, options, dir / "kqsim.log");
    ASSERT_TRUE(sim.Running());
    const auto run = Kqctl(Ports(4));
    EXPECT_EQ(run.exitCode, 1) << run.output;
    std::map<int, Json> bySlot;
    for (const Json& r : Records()) {
        bySlot[r["slot"].get<int>()] = r;
    }
    ASSERT_EQ(bySlot.size(), 4u) << run.output;
    EXPECT_EQ(bySlot[1]["verdict"], "PASS") << bySlot[1].dump();
    EXPECT_EQ(bySlot[2]["verdict"], "FAIL");
    EXPECT_EQ(Steps(bySlot[2]), "identify=failed ");
    EXPECT_NE(bySlot[2]["reason"].get<std::string>().find("model 0x78"), std::string::npos);
    const std::string log = sim.Log();
    const std::regex secondUnit("COM2: request (\\w\\w)");
    for (auto it = std::sregex_iterator(log.begin(), log.end(), secondUnit);
         it != std::sregex_iterator(); ++it) {
        EXPECT_EQ((*it)[1], "10") << "the wrong model got more than the identification";
    }
    for (const int k : {3, 4}) {
        const Json& r = bySlot[k];
        EXPECT_EQ(r["verdict"], "FAIL");
        const std::string reason = r["reason"].get<std::string>();
        EXPECT_EQ(reason.rfind("firmware: ", 0), 0u) << reason;
        EXPECT_NE(reason.find("stopped answering at block"), std::string::npos) << reason;
        EXPECT_EQ(r["software_after"], 21);
        EXPECT_EQ(Steps(r), "identify=ok backup=ok firmware=failed ");
    }
    EXPECT_NE(bySlot[4]["reason"].get<std::string>().find("disappeared"), std::string::npos);
}

// References go to one unit each, ever: across runs, also one cut short after writing a
// reference down, and a list used up fails the unit that finds none left.
TEST_P(ProvisionLine, ReferencesAreNeverGivenTwice) {
    WriteRecipe("references = \"references.txt\"\n");
    std::set<std::string> given;
    const auto runOnFreshUnits = [&](const std::string& state, int expectedExit) {
        KqsimUnits sim(dir / ("ports-" + state), 2, UnitOptions(state), dir / "kqsim.log");
        EXPECT_TRUE(sim.Running());
        const auto run = RunCommand("cd '" + dir.string() + "' && " + KQCTL_PATH +
                                    " provision site.toml --port ports-" + state +
                                    "/COM1 --port ports-" + state + "/COM2");
        EXPECT_EQ(run.exitCode, expectedExit) << run.output;
    };
    runOnFreshUnits("first", 0);
    // A run cut short had written R-3 down as given before its unit got it.
    std::ofstream(dir / "records" / "site.jsonl.given", std::ios::app) << "R-3\n";
    runOnFreshUnits("second", 0);
    runOnFreshUnits("third", 1);
    std::vector<std::string> references;
    std::string exhausted;
    for (const Json& r : Records()) {
        if (r["verdict"] == "PASS") {
            references.push_back(r["reference"].get<std::string>());
        } else {
            exhausted = r["reason"].get<std::string>();
        }
    }
    std::sort(references.begin(), references.end());
    EXPECT_EQ(references, (std::vector<std::string>{"R-1", "R-2", "R-4", "R-5", "R-6"}));
    EXPECT_NE(exhausted.find("every reference on the list has been given"), std::string::npos)
        << exhausted;
}

// Ctrl-C during a transfer lets it end (a unit is never left half-flashed), records the
// units as ABORTED and exits 130; nothing after the transfer is written.
TEST_P(ProvisionLine, CtrlCDuringATransferLetsItEnd) {
    std::vector<std::string> options = UnitOptions("state");
    options.push_back("--paced");
    KqsimUnits sim(dir / "ports", 2, options, dir / "kqsim.log");
    ASSERT_TRUE(sim.Running());
    const fs::path out = dir / "kqctl.out";
    const std::string command = "cd '" + dir.string() + "' && exec " + KQCTL_PATH +
                                " provision site.toml" + Ports(2) + " > '" + out.string() +
                                "' 2>&1";
    std::vector<std::string> args = {"/bin/sh", "-c", command};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv.data(), environ), 0);
    // Interrupted once a transfer is under way: its progress is shown.
    std::string shown;
    for (int i = 0; i < 400 && shown.find("firmware 1") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        std::ifstream in(out);
        shown.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_NE(shown.find("firmware 1"), std::string::npos) << shown;
    kill(pid, SIGINT);
    int status = 0;
    waitpid(pid, &status, 0);
    std::ifstream in(out);
    shown.assign(std::istreambuf_iterator<char>(in), {});
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130) << shown;
    const auto records = Records();
    ASSERT_EQ(records.size(), 2u) << shown;
    for (const Json& r : records) {
        EXPECT_EQ(r["verdict"], "ABORTED");
        EXPECT_EQ(Steps(r), "identify=ok backup=ok firmware=changed ") << shown;
        const fs::path unit = UnitFolder("state", r["slot"].get<int>());
        EXPECT_EQ(ReadBytes(Current(unit)), sim::FactoryBlock(model));
    }
}

// A station with --continuous: once its unit is done and taken off, the slot takes the
// next unit that answers; --json tells each event as one object a line.
TEST_P(ProvisionLine, ContinuousTakesTheNextUnit) {
    WriteRecipe("configuration = \"config/site" + Extension() +
                "\"\nreferences = \"references.txt\"\n");
    auto unit =
        std::make_unique<KqsimUnits>(dir / "ports", 1, UnitOptions("first"), dir / "kqsim.log");
    ASSERT_TRUE(unit->Running());
    const fs::path out = dir / "kqctl.out";
    const std::string command = "cd '" + dir.string() + "' && exec " + KQCTL_PATH +
                                " provision site.toml --port ports/COM1 --continuous --json > '" +
                                out.string() + "' 2>&1";
    std::vector<std::string> args = {"/bin/sh", "-c", command};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv.data(), environ), 0);
    const auto waitForRecords = [this](size_t count) {
        for (int i = 0; i < 600 && Records().size() < count; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return Records().size();
    };
    EXPECT_EQ(waitForRecords(1), 1u);
    unit.reset();  // taken off the bench
    unit = std::make_unique<KqsimUnits>(dir / "ports", 1, UnitOptions("second"), dir / "kqsim.log");
    EXPECT_EQ(waitForRecords(2), 2u);
    kill(pid, SIGINT);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130);
    const auto records = Records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0]["verdict"], "PASS");
    EXPECT_EQ(records[1]["verdict"], "PASS");
    EXPECT_EQ(records[0]["reference"], "R-1");
    EXPECT_EQ(records[1]["reference"], "R-2");
    std::ifstream in(out);
    int results = 0;
    for (std::string line; std::getline(in, line);) {
        const auto event = ParseJson(line);
        ASSERT_TRUE(event && event->contains("event")) << line;
        if ((*event)["event"] == "result") {
            ++results;
            EXPECT_EQ((*event)["slot"], 1);
            EXPECT_EQ((*event)["verdict"], "PASS");
        }
    }
    EXPECT_EQ(results, 2);
}

INSTANTIATE_TEST_SUITE_P(Model82, ProvisionLine, ::testing::Values(UnitModel{0x82}),
                         [](const auto&) { return "m82"; });

}  // namespace
}  // namespace kq::test
