// End to end: kqsim on a pseudo-terminal, found by the real POSIX port backend and by kqctl.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "KqsimProcess.h"
#include "RunCommand.h"
#include "link/CXmit.h"
#include "platform/SystemPorts.h"

namespace kq::test {
namespace {

namespace fs = std::filesystem;

using Kqsim = KqsimProcess;

// Each test gets its own temporary directory named after the process id, and KQIFACE_PORTS makes
// port n open dir/COMn, as the device path reported for port 1 shows.
class PtyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("kqpty-" + std::to_string(getpid()));
        fs::create_directories(dir_);
        setenv("KQIFACE_PORTS", (dir_ / "COM%d").c_str(), 1);
    }
    // KQIFACE_TRACE is unset here too because KqctlIdentifiesAndTraces sets it; removing the
    // directory also drops the links and files the tests made.
    void TearDown() override {
        unsetenv("KQIFACE_PORTS");
        unsetenv("KQIFACE_TRACE");
        fs::remove_all(dir_);
    }
    fs::path dir_;
};

TEST_F(PtyTest, ScanFindsKqsimAndNoticesWhenItStops) {
    // A regular file at COM1 and nothing at COM2 give the two open failures checked next; only
    // COM3 carries the simulator.
    std::ofstream(dir_ / "COM1") << "not a tty";
    Kqsim sim(dir_ / "COM3", {"--model", "0x82", "--sw", "21", "--hw", "3"});
    ASSERT_TRUE(sim.Running());

    auto opener = MakeSystemPortOpener();
    EXPECT_EQ(opener->Open(1), nullptr) << "a plain file is no serial port";
    EXPECT_EQ(opener->LastOpenFailure().error, OpenError::NotSerial);
    EXPECT_EQ(opener->LastOpenFailure().device, (dir_ / "COM1").string());
    EXPECT_EQ(opener->Open(2), nullptr);
    EXPECT_EQ(opener->LastOpenFailure().error, OpenError::Missing);
    CXmit link(*opener, SystemClock());
    ASSERT_TRUE(link.ScanPorts());
    EXPECT_EQ(link.LastPort, 3);
    EXPECT_EQ(link.ModelCode, 0x82);
    EXPECT_EQ(link.SoftwareVersion, 21);
    EXPECT_EQ(link.HardwareVersion, 3);
    // While the link holds COM3, a second open is refused as Busy.
    EXPECT_EQ(opener->Open(3), nullptr) << "the port is ours alone while open";
    EXPECT_EQ(opener->LastOpenFailure().error, OpenError::Busy);

    // One byte over kMaxRequestData is refused before anything is sent.
    const std::vector<uint8_t> block(kMaxRequestData + 1, 0x00);
    EXPECT_FALSE(link.Transact(static_cast<int>(block.size()), 0x50, block.data(), 500))
        << "a request over what the link packages is refused";
    // 1500 bytes of 0x02, each doubled on the wire, are written with request 0x50 and read back
    // with 0x70, and must come back byte for byte.
    const std::vector<uint8_t> config(1500, 0x02);
    ASSERT_TRUE(link.Transact(static_cast<int>(config.size()), 0x50, config.data(), 500));
    ASSERT_TRUE(link.Transact(0, 0x70, nullptr, 500));
    EXPECT_EQ(
        std::vector<uint8_t>(link.ReplyData.begin(), link.ReplyData.begin() + link.ReplyLength),
        config);

    link.ClosePort();
    // The handle from this check is a temporary, closed again before the next scan opens the port.
    EXPECT_NE(opener->Open(3), nullptr) << "closing the port releases it";
    ASSERT_TRUE(link.ScanPorts());

    // With the simulator stopped, Identify must fail and set ErrorFlag within 600 ms rather than
    // hang.
    sim.Stop();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(link.Identify(), 0);
    EXPECT_EQ(link.ErrorFlag, 1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(600));
}

// An unrelated terminal that the scan opens, configures and closes again.
class ForeignTerminal {
  public:
    // Opens a pseudo-terminal pair; Ok is true only if every step through opening the slave side
    // succeeded, and Settings and Apply act on that slave.
    ForeignTerminal() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0) {
            path_ = ptsname(master_);
            slave_ = open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        }
    }
    ~ForeignTerminal() {
        if (slave_ >= 0)
            close(slave_);
        if (master_ >= 0)
            close(master_);
    }
    // Copying is deleted because the destructor closes both descriptors, which two copies would
    // close twice.
    ForeignTerminal(const ForeignTerminal&) = delete;
    ForeignTerminal& operator=(const ForeignTerminal&) = delete;

    bool Ok() const { return slave_ >= 0; }
    const std::string& Path() const { return path_; }
    termios Settings() const {
        termios tio{};
        tcgetattr(slave_, &tio);
        return tio;
    }
    void Apply(const termios& tio) const { tcsetattr(slave_, TCSANOW, &tio); }

  private:
    int master_ = -1;
    int slave_ = -1;
    std::string path_;
};

// Compares the four flag words, every control character and both speeds one by one.
void ExpectSameSettings(const termios& a, const termios& b) {
    EXPECT_EQ(a.c_iflag, b.c_iflag);
    EXPECT_EQ(a.c_oflag, b.c_oflag);
    EXPECT_EQ(a.c_cflag, b.c_cflag);
    EXPECT_EQ(a.c_lflag, b.c_lflag);
    EXPECT_EQ(std::vector<cc_t>(a.c_cc, a.c_cc + NCCS), std::vector<cc_t>(b.c_cc, b.c_cc + NCCS));
    EXPECT_EQ(cfgetispeed(&a), cfgetispeed(&b));
    EXPECT_EQ(cfgetospeed(&a), cfgetospeed(&b));
}

TEST_F(PtyTest, ClosingAPortGivesBackTheSettingsItHad) {
    ForeignTerminal console;
    ASSERT_TRUE(console.Ok());
    termios cooked = console.Settings();  // a fresh terminal: canonical, echoing
    // 9600 baud and parity give the terminal non-default settings, so the comparison below checks
    // that these exact values come back.
    cfsetispeed(&cooked, B9600);
    cfsetospeed(&cooked, B9600);
    cooked.c_cflag |= PARENB;
    console.Apply(cooked);
    const termios before = console.Settings();
    fs::create_symlink(console.Path(), dir_ / "COM2");
    Kqsim sim(dir_ / "COM4", {"--model", "0x82"});
    ASSERT_TRUE(sim.Running());

    auto opener = MakeSystemPortOpener();
    CXmit link(*opener, SystemClock());
    std::vector<PortReport> seen;
    // Missing numbers are left out, which leaves the foreign terminal at COM2 and the simulator at
    // COM4; the terminal answers nothing, shows NoReply, and must keep its earlier settings after
    // the scan.
    ASSERT_TRUE(link.ScanPorts([&seen](const PortReport& r) {
        if (r.state != PortState::Missing)
            seen.push_back(r);
    }));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].state, PortState::NoReply);
    ExpectSameSettings(console.Settings(), before);

    // A port that stayed open gets its settings back too once we let it go.
    ForeignTerminal spare;
    ASSERT_TRUE(spare.Ok());
    const termios spareBefore = spare.Settings();
    fs::create_symlink(spare.Path(), dir_ / "COM9");
    auto port = opener->Open(9);
    ASSERT_NE(port, nullptr);
    // Held open, the port is non-canonical; resetting the handle closes it and must bring back
    // spareBefore.
    EXPECT_EQ(spare.Settings().c_lflag & ICANON, 0u) << "raw while we hold it";
    port.reset();
    ExpectSameSettings(spare.Settings(), spareBefore);
}

TEST_F(PtyTest, KqsimReplacesAStaleLinkButNoFile) {
    // COM5 starts as a link to a terminal that does not exist; fs::exists follows links, so it
    // stays false until kqsim has put a live terminal there, which the loop waits up to 5 s for.
    fs::create_symlink("/dev/pts/no-such-terminal", dir_ / "COM5");
    Kqsim sim(dir_ / "COM5", {"--model", "0x78", "--sw", "15"});
    for (int i = 0; i < 500 && !fs::exists(dir_ / "COM5"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    auto opener = MakeSystemPortOpener();
    CXmit link(*opener, SystemClock());
    EXPECT_EQ(link.ConnectPort(5).state, PortState::Unit);
    EXPECT_EQ(link.ModelCode, 0x78);

    // A regular file at the requested path is not replaced: kqsim exits with 1 and the file stays
    // a regular file.
    std::ofstream(dir_ / "COM6") << "someone's notes";
    const auto refused =
        RunCommand(std::string(KQSIM_PATH) + " --link " + (dir_ / "COM6").string());
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(fs::is_regular_file(dir_ / "COM6"));
}

TEST_F(PtyTest, PacedNoisyRepliesStillArrive) {
    // Replies are paced and mixed with the noise bytes given to kqsim; the scan must still find
    // the frame and read the model.
    Kqsim sim(dir_ / "COM0", {"--model", "0x78", "--sw", "15", "--paced", "--noise", "55AA0290"});
    ASSERT_TRUE(sim.Running());
    auto opener = MakeSystemPortOpener();
    CXmit link(*opener, SystemClock());
    ASSERT_TRUE(link.ScanPorts());
    EXPECT_EQ(link.ModelCode, 0x78);
}

TEST_F(PtyTest, KqctlIdentifiesAndTraces) {
    Kqsim sim(dir_ / "COM3", {"--model", "0x82", "--sw", "21", "--hw", "3"});
    ASSERT_TRUE(sim.Running());
    const fs::path trace = dir_ / "trace.txt";
    // Set before kqctl runs, so the child process inherits it and writes its trace there.
    setenv("KQIFACE_TRACE", trace.c_str(), 1);
    const auto found = RunCommand(std::string(KQCTL_PATH) + " identify");
    EXPECT_EQ(found.exitCode, 0);
    EXPECT_EQ(found.output, "port 3: model 0x82 S2.1 H3\n");

    std::ifstream in(trace);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    // One identification exchange gives exactly two trace lines: the frame sent and the reply
    // received.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find(" TX 02 10 10"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find(" RX 02 F4 04 82 15 00 03 64"), std::string::npos) << lines[1];

    sim.Stop();
    // With the simulator stopped, kqctl exits with 1 and says no unit answered.
    const auto missing = RunCommand(std::string(KQCTL_PATH) + " identify");
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.output.find("no unit answered"), std::string::npos) << missing.output;
}

}  // namespace
}  // namespace kq::test
