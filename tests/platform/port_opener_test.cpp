// The Linux opener on a fixture sysfs tree whose /dev nodes are pseudo-terminals: a
// number names one listed device, the console is never touched, and a refused,
// busy, shared or vanished device is told with its path and cause.

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "SysfsTree.h"
#include "link/CXmit.h"
#include "platform/SystemPorts.h"

namespace kq::test {
namespace {

namespace fs = std::filesystem;

// A pseudo-terminal whose slave stands in for a serial device; the master sees what
// was written to it.
class Pty {
  public:
    Pty() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
        if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0) {
            slave_ = ptsname(master_);
        }
    }
    ~Pty() { CloseMaster(); }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    const std::string& Slave() const { return slave_; }
    // Everything written to the slave so far.
    std::string Received() const {
        std::string bytes;
        char buffer[256];
        for (ssize_t n; (n = read(master_, buffer, sizeof buffer)) > 0;) bytes.append(buffer, n);
        return bytes;
    }
    void CloseMaster() {
        if (master_ >= 0)
            close(master_);
        master_ = -1;
    }

  private:
    int master_ = -1;
    std::string slave_;
};

// Another process with path open (and, with lock, locked as our programs lock a port),
// named "kqholder"; it ends with the object.
class Holder {
  public:
    Holder(const std::string& path, bool lock) {
        int ready[2];
        if (pipe(ready) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            // Without the test's descriptors: holding a pty's master would make it that
            // pty's other end.
            for (int fd = 3; fd < 1024; ++fd) {
                if (fd != ready[1])
                    close(fd);
            }
            prctl(PR_SET_NAME, "kqholder");
            const int fd = open(path.c_str(), O_RDWR | O_NOCTTY);
            if (fd >= 0 && lock)
                flock(fd, LOCK_EX);
            const char ok = fd >= 0 ? 'y' : 'n';
            (void)!write(ready[1], &ok, 1);
            pause();
            _exit(0);
        }
        char ok = 'n';
        (void)!read(ready[0], &ok, 1);
        ok_ = ok == 'y';
        close(ready[0]);
        close(ready[1]);
    }
    ~Holder() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;

    bool Ok() const { return ok_; }
    int Pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
    bool ok_ = false;
};

// A PC with an FTDI adapter (ttyUSB0), a CDC-ACM adapter (ttyACM0), its console on ttyS0
// and a 16550 on ttyS4, each /dev node a pseudo-terminal.
class PortOpenerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        unsetenv("KQIFACE_PORTS");
        tree.UsbDevice("usb1/1-1", "0403", "6001", "FTDI", "FT232R USB UART", "A1");
        tree.Tty("ttyUSB0", "usb1/1-1/1-1:1.0/ttyUSB0", "usb-serial", "ftdi_sio");
        tree.UsbDevice("usb1/1-2", "1d50", "6018", "Acme", "Probe", "");
        tree.Tty("ttyACM0", "usb1/1-2/1-2:1.0", "usb", "cdc_acm");
        tree.UartTty("ttyS0", "pnp0/00:01", "pnp", "serial", 4);
        tree.UartTty("ttyS4", "pnp0/00:02", "pnp", "serial", 4);
        tree.Consoles("ttyS0");
        for (const auto& [name, pty] : {std::pair{"ttyUSB0", &usb}, std::pair{"ttyACM0", &acm},
                                        std::pair{"ttyS0", &console}, std::pair{"ttyS4", &uart}}) {
            ASSERT_FALSE(pty->Slave().empty());
            fs::create_symlink(pty->Slave(), tree.Dev(name));
        }
        opener = MakeSystemPortOpener(tree.Roots());
    }
    void TearDown() override { link.reset(); }
    CXmit& Link() {
        if (!link)
            link = std::make_unique<CXmit>(*opener, SystemClock());
        return *link;
    }

    SysfsTree tree{"kqopener"};
    Pty usb, acm, console, uart;
    std::unique_ptr<PortOpener> opener;
    std::unique_ptr<CXmit> link;
};

TEST_F(PortOpenerTest, NumbersNameTheListedDevicesAndNeverTheConsole) {
    EXPECT_EQ(opener->PathOf(0), tree.Dev("ttyUSB0").string());
    EXPECT_EQ(opener->PathOf(1), tree.Dev("ttyACM0").string());
    EXPECT_EQ(opener->PathOf(2), tree.Dev("ttyS4").string());
    EXPECT_EQ(opener->PathOf(3), "");
    EXPECT_EQ(opener->Open(3), nullptr);
    EXPECT_EQ(opener->LastOpenFailure().error, OpenError::Missing);

    // Nothing answers anywhere: every listed device hears one identification, the
    // console nothing at all.
    std::vector<PortReport> seen;
    EXPECT_FALSE(Link().ScanPorts([&seen](const PortReport& r) {
        if (r.state != PortState::Missing)
            seen.push_back(r);
    }));
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(DescribePort(seen[2]),
              "no reply from " + tree.Dev("ttyS4").string() + " within 500 ms");
    const std::string identify = "\x02\x10\x10";
    EXPECT_EQ(usb.Received(), identify);
    EXPECT_EQ(acm.Received(), identify);
    EXPECT_EQ(uart.Received(), identify);
    EXPECT_EQ(console.Received(), "");
}

// The console is refused by path too, and through a pattern naming it, before anything
// is written to it.
TEST_F(PortOpenerTest, TheConsoleIsRefusedWhateverNamesIt) {
    const std::string path = tree.Dev("ttyS0").string();
    const PortReport byPath = Link().ConnectPath(path);
    EXPECT_EQ(byPath.state, PortState::OpenFailed);
    EXPECT_EQ(DescribePort(byPath),
              "cannot open " + path + ": it is the system console, which is never used");
    setenv("KQIFACE_PORTS", tree.Dev("ttyS%d").c_str(), 1);
    auto patterned = MakeSystemPortOpener(tree.Roots());
    unsetenv("KQIFACE_PORTS");
    EXPECT_EQ(patterned->Open(0), nullptr);
    EXPECT_EQ(patterned->LastOpenFailure().error, OpenError::Failed);
    EXPECT_NE(patterned->Open(4), nullptr) << "the other ttyS stays usable";
    EXPECT_EQ(console.Received(), "");
}

// A udev by-id link names the adapter it points to, for its identity and for --port.
TEST_F(PortOpenerTest, AByIdLinkNamesItsAdapter) {
    const fs::path byId = tree.Dev("serial/by-id/usb-FTDI_FT232R_USB_UART_A1-if00-port0");
    fs::create_directories(byId.parent_path());
    fs::create_symlink("../../ttyUSB0", byId);
    const auto devices = ListSerialDevices(tree.Roots());
    const SerialDevice* found = FindDevice(devices, byId.string());
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->name, "ttyUSB0");
    EXPECT_EQ(FindDevice(devices, tree.Dev("ttyS0").string()), nullptr)
        << "the console is not listed";
    EXPECT_EQ(FindDevice(devices, tree.Dev("ttyUSB9").string()), nullptr);

    EXPECT_EQ(Link().ConnectPath(byId.string()).state, PortState::NoReply);
    EXPECT_EQ(usb.Received(), "\x02\x10\x10");
    EXPECT_EQ(acm.Received(), "");
}

// Port 0's adapter busy or gone: reported as such, by its path, and nothing else opened.
TEST_F(PortOpenerTest, ABusyOrMissingAdapterNeverOpensAnotherDevice) {
    {
        Holder other(usb.Slave(), true);
        ASSERT_TRUE(other.Ok());
        const PortReport busy = Link().ConnectPort(0);
        EXPECT_EQ(busy.state, PortState::Busy);
        EXPECT_EQ(DescribePort(busy), tree.Dev("ttyUSB0").string() + " is busy: held by pid " +
                                          std::to_string(other.Pid()) + " (kqholder)");
    }
    fs::remove(tree.Dev("ttyUSB0"));  // unplugged after the system listed it
    const PortReport missing = Link().ConnectPort(0);
    EXPECT_EQ(missing.state, PortState::Missing);
    EXPECT_EQ(missing.device, tree.Dev("ttyUSB0").string());
    EXPECT_EQ(Link().PortHandle, nullptr);
    for (const Pty* other : {&acm, &console, &uart}) {
        EXPECT_EQ(other->Received(), "") << other->Slave();
    }
}

// A program without our lock (a root "cat") reads the replies: the silence names it.
TEST_F(PortOpenerTest, AProgramSharingThePortIsNamedWhenRepliesGoMissing) {
    Holder cat(usb.Slave(), false);
    ASSERT_TRUE(cat.Ok());
    const PortReport report = Link().ConnectPort(0);
    EXPECT_EQ(report.state, PortState::NoReply);
    ASSERT_EQ(report.holders.size(), 1u);
    EXPECT_EQ(report.holders[0].pid, cat.Pid());
    EXPECT_EQ(DescribePort(report),
              "no reply from " + tree.Dev("ttyUSB0").string() + " within 500 ms; pid " +
                  std::to_string(cat.Pid()) +
                  " (kqholder) has it open too and may be taking the replies");
}

// The device's other end closes while the port is open: the next exchange ends at once
// and tells the port as gone, not as a silent unit.
TEST_F(PortOpenerTest, APeerThatClosesIsToldAsGone) {
    CXmit& xmit = Link();
    xmit.PortHandle = opener->Open(0);
    ASSERT_NE(xmit.PortHandle, nullptr);
    usb.CloseMaster();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(xmit.Identify(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
    EXPECT_TRUE(xmit.PortGone());
    EXPECT_EQ(xmit.ErrorFlag, 1);
}

// A user outside the device's group is told who owns it and with which mode, and is not
// sent to join a group that could not write to it anyway.
TEST_F(PortOpenerTest, APermissionRefusalTellsOwnerAndMode) {
    int result[2];
    ASSERT_EQ(pipe(result), 0);
    const pid_t child = fork();
    if (child == 0) {
        if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(2);
        auto own = MakeSystemPortOpener(tree.Roots());
        const bool opened = own->Open(0) != nullptr;
        const std::string text = opened ? "opened" : DescribePermission(own->LastOpenFailure());
        (void)!write(result[1], text.data(), text.size());
        _exit(0);
    }
    close(result[1]);
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = read(result[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    close(result[0]);
    waitpid(child, nullptr, 0);
    struct stat info {};
    ASSERT_EQ(stat(usb.Slave().c_str(), &info), 0);
    ASSERT_NE(info.st_mode & 060, 060u) << "a pseudo-terminal's group may not read it";
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", info.st_mode & 07777);
    const passwd* owner = getpwuid(info.st_uid);
    const group* grp = getgrgid(info.st_gid);
    ASSERT_TRUE(owner && grp);
    EXPECT_EQ(text, "permission denied on " + tree.Dev("ttyUSB0").string() + ": owner " +
                        owner->pw_name + ", group " + grp->gr_name + ", mode " + mode +
                        "; ask the administrator for read and write access to it");
}

}  // namespace
}  // namespace kq::test
