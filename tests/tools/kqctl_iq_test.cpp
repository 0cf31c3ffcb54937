// kqctl iq against kqsim on a pseudo-terminal: show, save and load with read-back,
// and units that keep no table, which get nothing but the identification.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "FactoryConfig.h"
#include "FileBytes.h"
#include "KqsimProcess.h"
#include "RunCommand.h"
#include "config/IqTable.h"

namespace kq::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Each line of the trace becomes one element; a missing trace file simply gives an empty vector,
// because the stream fails on the first read.
std::vector<std::string> TraceLines(const fs::path& trace) {
    std::ifstream in(trace);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

// No directory change: the tests pass absolute paths, and ports resolve through KQIFACE_PORTS set
// in SetUp.
CommandResult Kqctl(const std::string& arguments) {
    return RunCommand(std::string(KQCTL_PATH) + " " + arguments);
}

// Three rows of frequency in MHz, dAmp and dPhi, and only these three are counted by rowCount;
// 55535 and -10000 take up wide parts of the number range.
IqTable Calibrated() {
    IqTable table;
    table.rowCount = 3;
    table.rows[0] = {482, 15, -4};
    table.rows[1] = {650, -10000, 55535};
    table.rows[2] = {842, 0, 3};
    return table;
}

class KqctlIq : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("kqctl-iq-" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "state");
        setenv("KQIFACE_PORTS", (dir_ / "COM%d").c_str(), 1);
    }
    void TearDown() override {
        unsetenv("KQIFACE_PORTS");
        // KQIFACE_TRACE is also cleared here, so a trace path cannot leak into the next test even
        // if one was left set.
        unsetenv("KQIFACE_TRACE");
        fs::remove_all(dir_);
    }
    fs::path dir_;
};

TEST_F(KqctlIq, ShowSaveAndLoadOnAUnitThatKeepsATable) {
    KqsimProcess sim(dir_ / "COM2",
                     {"--model", "0x78", "--hw", "3", "--state", (dir_ / "state").string()});
    ASSERT_TRUE(sim.Running());

    const CommandResult shown = Kqctl("iq show");
    EXPECT_EQ(shown.exitCode, 0) << shown.output;
    std::string expected;
    // iq show prints one "frequency dAmp dPhi" line per row, so the expected text is built from
    // the simulator's own factory table.
    const IqTable factory = sim::FactoryIqTable();
    for (const IqRow& row : factory.Rows()) {
        expected += std::to_string(row.frequencyMHz) + " " + std::to_string(row.dAmp) + " " +
                    std::to_string(row.dPhi) + "\n";
    }
    EXPECT_EQ(shown.output, expected);

    // The name is given without an extension, and the file is expected as factory.iqc, byte for
    // byte the encoded factory table.
    const CommandResult saved = Kqctl("iq save " + (dir_ / "factory").string());
    EXPECT_EQ(saved.exitCode, 0) << saved.output;
    EXPECT_EQ(ReadBytes(dir_ / "factory.iqc"), EncodeIqFile(sim::FactoryIqTable()));

    // The uppercase .IQC extension must be accepted like .iqc.
    WriteBytes(dir_ / "cal.IQC", EncodeIqFile(Calibrated()));
    const CommandResult loaded = Kqctl("--port 2 iq load " + (dir_ / "cal.IQC").string());
    EXPECT_EQ(loaded.exitCode, 0) << loaded.output;
    EXPECT_NE(loaded.output.find("loaded 3 rows"), std::string::npos) << loaded.output;
    // The unit's state folder keeps the table as block 600, so decoding that file shows what the
    // unit actually stored.
    EXPECT_EQ(DecodeIqBlock(ReadBytes(dir_ / "state" / "block-600.bin")), Calibrated())
        << "the unit keeps the table across power cycles";
    EXPECT_EQ(Kqctl("iq show").output, "482 15 -4\n650 -10000 55535\n842 0 3\n");
}

TEST_F(KqctlIq, LoadFailsWhenTheUnitKeepsAnotherTable) {
    // Block 600 is read-only, so the write does not take and the read-back returns the unit's own
    // table; rows are numbered from 1 in the message.
    KqsimProcess sim(dir_ / "COM0", {"--model", "0x78", "--read-only-block", "600"});
    ASSERT_TRUE(sim.Running());
    WriteBytes(dir_ / "cal.iqc", EncodeIqFile(Calibrated()));
    const CommandResult loaded = Kqctl("iq load " + (dir_ / "cal.iqc").string());
    EXPECT_EQ(loaded.exitCode, 1);
    EXPECT_NE(loaded.output.find("differs"), std::string::npos) << loaded.output;
    EXPECT_NE(loaded.output.find("row 1 wrote 482 15 -4, reads 474 12 -3"), std::string::npos)
        << loaded.output;
}

TEST_F(KqctlIq, UnitsWithoutATableGetOnlyTheIdentification) {
    struct Case {
        const char* name;
        std::vector<std::string> unit;
    };
    const std::vector<Case> cases = {
        {"model 0x82", {"--model", "0x82", "--hw", "3"}},
        {"hardware version 2", {"--model", "0x78", "--hw", "2"}},
    };
    // The file is written once; every case and command below reuses it.
    WriteBytes(dir_ / "cal.iqc", EncodeIqFile(Calibrated()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KqsimProcess sim(dir_ / "COM1", c.unit);
        ASSERT_TRUE(sim.Running());
        for (const std::string& command :
             std::vector<std::string>{"iq show", "iq save " + (dir_ / "out").string(),
                                      "iq load " + (dir_ / "cal").string()}) {
            SCOPED_TRACE(command);
            const fs::path trace = dir_ / "trace.txt";
            // Removing the old trace makes every line read below come from this command alone.
            fs::remove(trace);
            setenv("KQIFACE_TRACE", trace.c_str(), 1);
            const CommandResult result = Kqctl(command);
            unsetenv("KQIFACE_TRACE");
            EXPECT_EQ(result.exitCode, 1);
            EXPECT_NE(result.output.find("keeps no IQ calibration table"), std::string::npos)
                << result.output;
            EXPECT_NE(result.output.find("manufacturer mode"), std::string::npos);
            for (const std::string& line : TraceLines(trace)) {
                // Every transmitted frame must start 02 10 10, which the failure message calls the
                // identification; any other frame means kqctl asked the unit for more.
                if (line.find(" TX ") != std::string::npos) {
                    EXPECT_NE(line.find(" TX 02 10 10"), std::string::npos)
                        << "only the identification: " << line;
                }
            }
            EXPECT_FALSE(fs::exists(dir_ / "out.iqc"));
        }
    }
}

TEST_F(KqctlIq, ABadFileIsRefusedBeforeAnyUnitIsAsked) {
    // 607 bytes of 0x27 whose first byte announces 101 rows of six bytes each, one row more than
    // the test treats as allowed.
    Bytes announces101(1 + 101 * 6, 0x27);
    announces101[0] = 101;
    Bytes shortOfRows = EncodeIqFile(Calibrated());
    // Dropping the last byte leaves the file one byte short of the rows it announces.
    shortOfRows.pop_back();
    struct Case {
        const char* name;
        std::optional<Bytes> content;
    };
    // Rows whose frequency the page would refuse (47 to 862 MHz), one a file.
    const auto withRow = [](int32_t mhz) {
        IqTable table = Calibrated();
        table.rows[1].frequencyMHz = mhz;
        return EncodeIqFile(table);
    };
    const std::vector<Case> cases = {
        {"missing", std::nullopt},
        {"101 rows", announces101},
        {"short of its rows", shortOfRows},
        {"empty", Bytes{}},
        {"a row at 0 MHz", withRow(0)},
        {"a row at 46 MHz", withRow(46)},
        {"a row at 863 MHz", withRow(863)},
        {"a row at 33402 MHz", withRow(33402)},
        {"a row at 62700 MHz", withRow(62700)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dir_ / "bad.iqc");
        if (c.content) {
            WriteBytes(dir_ / "bad.iqc", *c.content);
        }
        // No unit runs: a message about the unit would mean the file was not checked first.
        const CommandResult result = Kqctl("iq load " + (dir_ / "bad.iqc").string());
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_NE(result.output.find("IQ Calibration read error"), std::string::npos)
            << result.output;
    }
    // Exit code 2 is expected for an incomplete command line, which is distinct from the code 1 of
    // a refused file.
    EXPECT_EQ(Kqctl("iq").exitCode, 2);
    EXPECT_EQ(Kqctl("iq save").exitCode, 2);
}

}  // namespace
}  // namespace kq::test
