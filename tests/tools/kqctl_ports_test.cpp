// kqctl with several devices attached: --port keeps each run to its own unit, and when
// no unit answers kqctl says what it saw on every port that exists.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "KqctlFolder.h"
#include "KqsimProcess.h"
#include "RunCommand.h"
#include "platform/SystemPorts.h"

namespace kq::test {
namespace {

namespace fs = std::filesystem;

class KqctlPorts : public ::testing::Test, protected KqctlFolder {
  protected:
    KqctlPorts() : KqctlFolder("kqctlports") {}
    std::unique_ptr<KqsimProcess> Sim(int port, std::vector<std::string> options) {
        auto sim = std::make_unique<KqsimProcess>(dir / ("COM" + std::to_string(port)),
                                                  std::move(options));
        EXPECT_TRUE(sim->Running()) << "kqsim on port " << port;
        return sim;
    }
    // The command line of kqctl run in the folder, for several runs at once.
    std::string Kqctl(const std::string& arguments) const {
        return std::string("cd '") + dir.string() + "' && " + KQCTL_PATH + " " + arguments;
    }
};

TEST_F(KqctlPorts, TwoRunsOnTwoPortsAtOnceBothSucceed) {
    // Paced at the real baud rate, each configuration read takes long enough to overlap.
    const auto first = Sim(3, {"--model", "0x82", "--sw", "21", "--paced"});
    const auto second = Sim(5, {"--model", "0x78", "--sw", "15", "--paced"});
    const auto both = RunCommand(
        "(" + Kqctl("--port 3 config save three") + " > out3 2>&1; echo $? >> out3) & (" +
        Kqctl("--port 5 config save five") + " > out5 2>&1; echo $? >> out5) & wait");
    ASSERT_EQ(both.exitCode, 0) << both.output;
    auto read = [this](const char* name) {
        std::ifstream in(dir / name);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    EXPECT_EQ(read("out3").substr(read("out3").size() - 2), "0\n") << read("out3");
    EXPECT_EQ(read("out5").substr(read("out5").size() - 2), "0\n") << read("out5");
    EXPECT_TRUE(fs::exists(dir / "three.kq350sd")) << "model 0x82's configuration from port 3";
    EXPECT_TRUE(fs::exists(dir / "five.kqc")) << "model 0x78's configuration from port 5";

    EXPECT_EQ(RunCommand(Kqctl("--port 5 identify")).output,
              "port 5: model 0x78 S1.5 H3 on " + (dir / "COM5").string() + "\n");
    EXPECT_EQ(RunCommand(Kqctl("--port 3 identify")).output,
              "port 3: model 0x82 S2.1 H3 on " + (dir / "COM3").string() + "\n");
    // A path names the device directly, whatever its number.
    EXPECT_EQ(RunCommand(Kqctl("--port " + (dir / "COM5").string() + " identify")).output,
              "model 0x78 S1.5 H3 on " + (dir / "COM5").string() + "\n");
}

std::string Comm() {
    std::ifstream in("/proc/self/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

// Every kind of port that is not a unit, and the line kqctl gives it, naming the device
// and the program that holds a busy one.
TEST_F(KqctlPorts, NoUnitSaysWhatEachPortShowed) {
    std::ofstream(dir / "COM1") << "a plain file";
    const auto silent = Sim(2, {"--silent"});
    const auto refusing = Sim(3, {"--refuse-all"});
    const auto foreign = Sim(4, {"--model", "0x55"});
    const auto zero = Sim(5, {"--model", "0x78", "--sw", "0"});
    const auto damaged = Sim(6, {"--bad-checksum"});
    const auto held = Sim(7, {});
    auto opener = MakeSystemPortOpener();
    const auto holding = opener->Open(7);  // another program's port
    ASSERT_NE(holding, nullptr);

    auto at = [this](int port) { return (dir / ("COM" + std::to_string(port))).string(); };
    // kqsim holds the other end of each pseudo-terminal: it is no competing reader.
    const std::vector<std::string> lines = {
        "  port 1: " + at(1) + " is not a serial device",
        "  port 2: no reply from " + at(2) + " within 500 ms",
        "  port 3: the device on " + at(3) + " refused the identification request",
        "  port 4: a reply from unsupported model code 0x55 on " + at(4),
        "  port 5: a unit on " + at(5) + " reporting software version 0 (not usable)",
        "  port 6: a damaged reply from " + at(6) + ": bytes came, but no intact frame",
        "  port 7: " + at(7) + " is busy: held by pid " + std::to_string(getpid()) + " (" + Comm() +
            ")",
    };
    const auto scan = RunCommand(Kqctl("identify"));
    EXPECT_EQ(scan.exitCode, 1);
    std::string expected =
        "kqctl: no unit answered on any port (tried 0 to 255, KQIFACE_PORTS); what the ports "
        "showed:\n";
    for (const auto& line : lines) expected += line + "\n";
    EXPECT_EQ(scan.output, expected);

    for (int port = 1; port <= 7; ++port) {
        const auto one = RunCommand(Kqctl("--port " + std::to_string(port) + " identify"));
        EXPECT_EQ(one.exitCode, 1);
        EXPECT_EQ(one.output, "kqctl: no unit answered on port " + std::to_string(port) +
                                  " (KQIFACE_PORTS): " + lines[port - 1].substr(10) + "\n");
    }
    const auto missing = RunCommand(Kqctl("--port 9 identify"));
    EXPECT_EQ(missing.output, "kqctl: no unit answered on port 9 (KQIFACE_PORTS): no such port: " +
                                  (dir / "COM9").string() + "\n");
}

// kqctl ports lists what a scan would try and whether each opens, sending nothing.
TEST_F(KqctlPorts, PortsListsEachDeviceAndWhetherItOpens) {
    std::ofstream(dir / "COM1") << "a plain file";
    const auto free = Sim(2, {});
    const auto held = Sim(7, {});
    auto opener = MakeSystemPortOpener();
    const auto holding = opener->Open(7);
    ASSERT_NE(holding, nullptr);
    const auto list = RunCommand(Kqctl("ports"));
    EXPECT_EQ(list.exitCode, 0);
    auto at = [this](int port) { return (dir / ("COM" + std::to_string(port))).string(); };
    EXPECT_EQ(list.output, "port 1: " + at(1) + ": not a serial device\n" +  //
                               "port 2: " + at(2) + ": ok\n" +               //
                               "port 7: " + at(7) + ": busy: held by pid " +
                               std::to_string(getpid()) + " (" + Comm() + ")\n");
    EXPECT_EQ(RunCommand(Kqctl("--port 2 ports")).output, "port 2: " + at(2) + ": ok\n");
    EXPECT_EQ(RunCommand(Kqctl("--port " + at(9) + " ports")).output, at(9) + ": missing\n");
    const auto identify = RunCommand(Kqctl("--port 2 identify"));
    EXPECT_EQ(identify.exitCode, 0) << "listing left the port as it was: " << identify.output;
}

// A program that has the port open without our lock (a root cat) takes the replies;
// the silence names it.
TEST_F(KqctlPorts, AProgramSharingThePortIsNamed) {
    const auto silent = Sim(2, {"--silent"});
    const std::string port = "'" + (dir / "COM2").string() + "'";
    // Once the sleep has the port open, kqctl runs.
    const auto both =
        RunCommand("(sleep 30 < " + port + " & echo $!; " +
                   "while [ \"$(readlink /proc/$!/fd/0)\" != \"$(readlink -f " + port +
                   ")\" ]; do sleep 0.01; done; " + Kqctl("--port 2 identify") + "; kill $!)");
    const std::string pid = both.output.substr(0, both.output.find('\n'));
    EXPECT_EQ(both.output.substr(pid.size() + 1),
              "kqctl: no unit answered on port 2 (KQIFACE_PORTS): no reply from " +
                  (dir / "COM2").string() + " within 500 ms; pid " + pid +
                  " (sleep) has it open too and may be taking the replies\n");
}

TEST_F(KqctlPorts, NoPortAtAllSaysSo) {
    const auto scan = RunCommand(Kqctl("identify"));
    EXPECT_EQ(scan.exitCode, 1);
    EXPECT_EQ(scan.output,
              "kqctl: no unit answered on any port (tried 0 to 255, KQIFACE_PORTS); no serial "
              "port exists\n");
    EXPECT_EQ(RunCommand(Kqctl("ports")).output, "no serial port found (KQIFACE_PORTS)\n");
}

}  // namespace
}  // namespace kq::test
