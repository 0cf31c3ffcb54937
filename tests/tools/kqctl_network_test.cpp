// kqctl against kqsim behind the real serial device server, ser2net, in both of its
// modes: RFC 2217 (kqctl sets the server's line) and raw TCP (the line is set on the
// server). What the unit holds afterwards is compared byte for byte with what was
// sent: 0xFF bytes, which Telnet doubles, are in every block and image.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "DelayRelay.h"
#include "FileBytes.h"
#include "KqsimProcess.h"
#include "RunCommand.h"
#include "Ser2netProcess.h"
#include "config/ConfigCodec.h"
#include "config/IqTable.h"
#include "link/CXmit.h"
#include "platform/SystemPorts.h"

namespace kq::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using SteadyClock = std::chrono::steady_clock;

// Every byte value, 0x02 and 0xFF among them.
Bytes AllByteValues(size_t size) {
    // Each byte counts down from 0xFF; for example i = 0 gives 0xFF, i = 253 gives 0x02, i = 255
    // gives 0x00, and i = 256 starts over, so any size of 256 or more covers every value.
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(255 - i % 256);
    return bytes;
}

// The parameter selects the server mode: true runs ser2net with RFC 2217 and false runs it as raw
// TCP; every test runs once in each mode.
class KqctlNetwork : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        // The mode is part of the folder name, so the two instances of each test never share a
        // folder.
        dir = fs::temp_directory_path() /
              ("kqctlnet-" + std::to_string(getpid()) + (Rfc2217() ? "-rfc2217" : "-raw"));
        fs::remove_all(dir);
        // The logos folder holds the logo file that config default sends to the unit.
        fs::create_directories(dir / "logos");
        // No local port is ever looked at: the unit is reached through the server alone.
        setenv("KQIFACE_PORTS", (dir / "none%d").c_str(), 1);
    }
    void TearDown() override {
        unsetenv("KQIFACE_PORTS");
        fs::remove_all(dir);
    }
    bool Rfc2217() const { return GetParam(); }
    CommandResult Kqctl(const std::string& address, const std::string& arguments) const {
        return RunCommand("cd '" + dir.string() + "' && " + KQCTL_PATH + " --port " + address +
                          " " + arguments);
    }
    // kqsim on a pseudo-terminal and ser2net in front of it.
    void Serve(std::vector<std::string> unit) {
        // The state folder is appended to every unit, so the tests can compare the unit's stored
        // blocks and files with what was sent.
        unit.insert(unit.end(), {"--state", (dir / "state").string()});
        sim = std::make_unique<KqsimProcess>(dir / "unit", unit);
        ASSERT_TRUE(sim->Running());
        // ser2net is given the simulator's pseudo-terminal; kqctl then reaches the unit only
        // through the server's address.
        server = std::make_unique<Ser2netProcess>(dir, dir / "unit", Rfc2217());
        ASSERT_TRUE(server->Running())
            << "ser2net did not start (scripts/setup.sh installs it): " << server->Log();
    }
    fs::path dir;
    std::unique_ptr<KqsimProcess> sim;
    std::unique_ptr<Ser2netProcess> server;
};

TEST_P(KqctlNetwork, Model82IdentifyConfigurationDefaultAndImageUpgrade) {
    WriteBytes(dir / "logos" / "kq.dg1", AllByteValues(900));  // named by the factory configuration
    // The image is built with the AllByteValues-free kqsim maker in the working folder, and
    // firmware upgrade later finds it there by relative path.
    ASSERT_EQ(RunCommand("cd '" + dir.string() + "' && " + KQSIM_PATH +
                         " --make-firmware firmware --model 0x82 --sw 22 --size 20000")
                  .exitCode,
              0);
    Serve({"--model", "0x82", "--boot-ms", "300"});
    const std::string address = server->Address();

    const auto identified = Kqctl(address, "identify");
    EXPECT_EQ(identified.exitCode, 0) << identified.output;
    EXPECT_EQ(identified.output, "model 0x82 S2.1 H3 on " + address + "\n");

    // For model 0x82 the saved name gets the .kq350sd extension, and the file must equal what the
    // unit keeps as its configuration.
    const auto saved = Kqctl(address, "config save saved");
    ASSERT_EQ(saved.exitCode, 0) << saved.output;
    ASSERT_EQ(ReadBytes(dir / "saved.kq350sd"),
              ReadBytes(dir / "state" / "configuration-0x82.bin"));

    ConfigRecord record;
    ASSERT_NE(DecodeConfigBlock(ReadBytes(dir / "saved.kq350sd"), 0x82, record),
              DecodeOutcome::Unrecognised);
    record.frequencyKHz = 802000;
    // The service name carries U+00FF, so the encoded block contains a 0xFF byte that Telnet would
    // double in RFC 2217 mode.
    record.serviceName = u"KQ \u00FF Live";  // 0xFF in the block
    Bytes changed(kConfigBlockSize);
    // The buffer starts at the full block size and is cut to the length EncodeConfigBlock returns;
    // value() throws if encoding returned no length.
    changed.resize(EncodeConfigBlock(record, 0x82, changed).value());
    WriteBytes(dir / "changed.kq350sd", changed);
    const auto loaded = Kqctl(address, "config load changed.kq350sd");
    EXPECT_EQ(loaded.exitCode, 0) << loaded.output;
    EXPECT_EQ(ReadBytes(dir / "state" / "configuration-0x82.bin"), changed);
    // Loading the configuration also stores it as default11.cfg among the unit's files and copies
    // the logo to the card.
    EXPECT_EQ(ReadBytes(dir / "state" / "unit-files" / "KQ350HD" / "default11.cfg"), changed);
    EXPECT_EQ(ReadBytes(dir / "state" / "card" / "logo.dg1"), AllByteValues(900));

    const auto upgraded = Kqctl(address, "firmware upgrade");
    EXPECT_EQ(upgraded.exitCode, 0) << upgraded.output;
    EXPECT_NE(upgraded.output.find("model 0x82 S2.2 H3 on " + address), std::string::npos)
        << upgraded.output;
    fs::path image;
    // The loop keeps the last entry listed, so this relies on the firmware folder holding only the
    // image kqsim made.
    for (const auto& entry : fs::directory_iterator(dir / "firmware")) image = entry.path();
    EXPECT_EQ(ReadBytes(dir / "state" / "image-0x82.bin"), ReadBytes(image));
}

TEST_P(KqctlNetwork, Model78IqTableAndConfiguration) {
    Serve({"--model", "0x78", "--hw", "3"});
    const std::string address = server->Address();
    IqTable table;
    table.rowCount = 3;
    table.rows[0] = {482, -1, -256};  // FF FF and 00 FF on the wire
    table.rows[1] = {650, -10000, 55535};
    table.rows[2] = {842, 2, 3};
    WriteBytes(dir / "cal.iqc", EncodeIqFile(table));
    const auto loaded = Kqctl(address, "iq load cal.iqc");
    EXPECT_EQ(loaded.exitCode, 0) << loaded.output;
    // Decoding the stored block 600 must give back the same three rows, including the 0xFF bytes
    // on the wire.
    EXPECT_EQ(DecodeIqBlock(ReadBytes(dir / "state" / "block-600.bin")), table);
    const auto shown = Kqctl(address, "iq show");
    EXPECT_EQ(shown.output, "482 -1 -256\n650 -10000 55535\n842 2 3\n");

    const auto saved = Kqctl(address, "config save saved");
    ASSERT_EQ(saved.exitCode, 0) << saved.output;
    ConfigRecord record;
    // For model 0x78 the saved name gets the .kqc extension instead.
    ASSERT_NE(DecodeConfigBlock(ReadBytes(dir / "saved.kqc"), 0x78, record),
              DecodeOutcome::Unrecognised);
    record.frequencyKHz = 858000;
    Bytes changed(kConfigBlockSize);
    changed.resize(EncodeConfigBlock(record, 0x78, changed).value());
    WriteBytes(dir / "changed.kqc", changed);
    const auto configured = Kqctl(address, "config load changed.kqc");
    EXPECT_EQ(configured.exitCode, 0) << configured.output;
    // The unit keeps the loaded record in both block 590 and block 595, and each must match byte
    // for byte.
    EXPECT_EQ(ReadBytes(dir / "state" / "block-590.bin"), changed);
    EXPECT_EQ(ReadBytes(dir / "state" / "block-595.bin"), changed);
    EXPECT_EQ(Kqctl(address, "config default").exitCode, 0);
}

// kqctl provision takes network ports as every other command does.
TEST_P(KqctlNetwork, ProvisionThroughTheServer) {
    Serve({"--model", "0x78", "--hw", "3"});
    const std::string address = server->Address();
    ASSERT_EQ(Kqctl(address, "config save site").exitCode, 0);
    ConfigRecord record;
    ASSERT_NE(DecodeConfigBlock(ReadBytes(dir / "site.kqc"), 0x78, record),
              DecodeOutcome::Unrecognised);
    record.frequencyKHz = 618000;
    Bytes site(kConfigBlockSize);
    site.resize(EncodeConfigBlock(record, 0x78, site).value());
    WriteBytes(dir / "site.kqc", site);
    std::ofstream(dir / "site.toml")
        << "model = 0x78\nhardware = [3]\nconfiguration = \"site.kqc\"\n";
    const auto provisioned = RunCommand("cd '" + dir.string() + "' && " + KQCTL_PATH +
                                        " provision site.toml --port " + address + " < /dev/null");
    EXPECT_EQ(provisioned.exitCode, 0) << provisioned.output;
    EXPECT_NE(provisioned.output.find("PASS"), std::string::npos) << provisioned.output;
    // Provisioning through the server must leave the site record in the same two blocks a config
    // load writes.
    EXPECT_EQ(ReadBytes(dir / "state" / "block-590.bin"), site);
    EXPECT_EQ(ReadBytes(dir / "state" / "block-595.bin"), site);
}

// A slow unit 50 ms away each way: its file-open reply comes 120 ms after the request,
// within the 200 ms it has on the desk but not with the network's 100 ms on top,
// unless the deadline grows by the round trip.
TEST_P(KqctlNetwork, DeadlinesHoldFiftyMillisecondsAway) {
    WriteBytes(dir / "logos" / "kq.dg1", AllByteValues(900));
    Serve({"--model", "0x82", "--reply-delay", "120", "--boot-ms", "300"});
    // The relay delays traffic by 50 ms in each direction between kqctl and the server, adding 100
    // ms to every round trip.
    DelayRelay relay(server->Port(), 50);
    // The scheme still matches the server's mode, but the port is the relay's, so every byte goes
    // through the delay.
    const std::string address = std::string(Rfc2217() ? "rfc2217://" : "socket://") +
                                "127.0.0.1:" + std::to_string(relay.Port());
    const auto identified = Kqctl(address, "identify");
    EXPECT_EQ(identified.output, "model 0x82 S2.1 H3 on " + address + "\n");
    const auto made = Kqctl(address, "config default");
    EXPECT_EQ(made.exitCode, 0) << made.output;
    EXPECT_NE(made.output.find("logo kq.dg1 sent to the unit"), std::string::npos) << made.output;
    EXPECT_EQ(ReadBytes(dir / "state" / "card" / "logo.dg1"), AllByteValues(900));
}

// The link library is used directly here instead of kqctl, so its state can be checked after the
// server goes away.
TEST_P(KqctlNetwork, AConnectionThatDropsIsAUnitThatWentAway) {
    Serve({"--model", "0x82"});
    auto opener = MakeSystemPortOpener();
    CXmit link(*opener, SystemClock());
    // ConnectPath must report a unit at the server address before the connection is cut.
    ASSERT_EQ(link.ConnectPath(server->Address()).state, PortState::Unit);
    EXPECT_EQ(link.Identify(), 21);
    server->Stop();
    // After the server stops, Identify returns 0 and the link sets its error flag and marks the
    // port as gone.
    EXPECT_EQ(link.Identify(), 0);
    EXPECT_EQ(link.ErrorFlag, 1);
    EXPECT_TRUE(link.PortGone());
    EXPECT_EQ(DescribeDisappeared(link.DevicePath()),
              "the unit at " + server->Address() + " went away: the connection was closed");
}

// ser2net serves one client at a time: a second one is let in and put out at once.
TEST_P(KqctlNetwork, APortInUseByAnotherClientIsToldSo) {
    Serve({"--model", "0x82"});
    // This plain socket takes ser2net's single client slot before kqctl connects.
    const int other = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(server->Port());
    ASSERT_EQ(connect(other, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The pause gives the server time to accept the first client before kqctl tries.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the server takes it
    const auto refused = Kqctl(server->Address(), "identify");
    close(other);
    EXPECT_EQ(refused.exitCode, 1);
    // rfind with position 0 matches only at the start, so the output must begin with this exact
    // text.
    EXPECT_EQ(refused.output.rfind("kqctl: no unit answered on " + server->Address() + ": " +
                                       server->Address() + " closed the connection",
                                   0),
              0u)
        << refused.output;
    // In our words, or in the server's when its farewell arrived before the close.
    EXPECT_TRUE(refused.output.find("(is the port in use by another client?)") !=
                    std::string::npos ||
                refused.output.find(": \"Port already in use\"") != std::string::npos)
        << refused.output;
}

INSTANTIATE_TEST_SUITE_P(Modes, KqctlNetwork, ::testing::Values(true, false),
                         [](const auto& mode) { return mode.param ? "Rfc2217" : "RawTcp"; });

// A listener on a free loopback port; with a backlog that one connection fills, a
// further host "does not answer" as one behind a dead route.
class Listener {
  public:
    // The address is zeroed, so its port is 0 and bind lets the kernel choose a free port, which
    // getsockname then reads back.
    explicit Listener(bool full) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        // The full listener gets a backlog of 0, and the filler connection below uses it up, so
        // further connection attempts get no answer.
        listen(fd_, full ? 0 : 4);
        socklen_t size = sizeof address;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
        if (full) {
            filler_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            connect(filler_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        }
    }
    // filler_ stays -1 for a listener that is not full, so only a real filler socket is closed.
    ~Listener() {
        close(fd_);
        if (filler_ >= 0)
            close(filler_);
    }
    uint16_t Port() const { return port_; }

  private:
    int fd_ = -1, filler_ = -1;
    uint16_t port_ = 0;
};

TEST(KqctlNetworkServer, AServerThatCannotBeReachedFailsWithinSecondsNamingHostAndPort) {
    const Listener silent(false);  // takes connections, never says a word
    const Listener full(true);
    // This port is expected to have no listener, so connecting to it is refused at once.
    const uint16_t nobody = FreeLoopbackPort();
    const auto at = [](uint16_t port) { return "127.0.0.1:" + std::to_string(port); };
    const struct Case {
        std::string address;
        std::string says;
    } cases[] = {
        {"socket://" + at(nobody),
         "nothing listens on 127.0.0.1 port " + std::to_string(nobody) + " (connection refused)"},
        {"rfc2217://" + at(full.Port()),
         "no answer from 127.0.0.1 port " + std::to_string(full.Port()) + " within 3 s"},
        {"rfc2217://" + at(silent.Port()),
         "rfc2217://" + at(silent.Port()) + " did not answer the Telnet negotiation within 3 s"},
        {"socket://127.0.0.1", "socket://127.0.0.1 needs a port: socket://HOST:PORT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        const auto start = SteadyClock::now();
        const auto result =
            RunCommand(std::string(KQCTL_PATH) + " --port " + c.address + " identify");
        const auto took = SteadyClock::now() - start;
        EXPECT_EQ(result.exitCode, 1);
        // The whole output must be exactly one line, with the address and the case's reason.
        EXPECT_EQ(result.output, "kqctl: no unit answered on " + c.address + ": " + c.says + "\n");
        // The two cases that wait time out after 3 s, so 5 s leaves room for start-up while still
        // catching a long wait.
        EXPECT_LT(took, std::chrono::seconds(5));
    }
}

}  // namespace
}  // namespace kq::test
