#pragma once
// Linux's serial device server, ser2net, serving a pseudo-terminal (kqsim's) on a free
// loopback port, raw or with RFC 2217: the real server in front of the simulated unit.
// Started and stopped by the test.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "LoopbackSockets.h"

namespace kq::test {

// Whether something listens on 127.0.0.1:port, from the kernel's table: looking by
// connecting would make ser2net open the device.
inline bool Listening(uint16_t port) {
    std::ifstream table("/proc/net/tcp");
    char wanted[32];
    std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        if (local == wanted && state == "0A") {
            return true;
        }
    }
    return false;
}

class Ser2netProcess {
  public:
    // Serves device (a path or a link to it) from a YAML file written into dir.
    Ser2netProcess(std::filesystem::path dir, std::filesystem::path device, bool rfc2217)
        : dir_(std::move(dir)), device_(std::move(device)), rfc2217_(rfc2217) {
        Start();
    }
    ~Ser2netProcess() { Stop(); }
    Ser2netProcess(const Ser2netProcess&) = delete;
    Ser2netProcess& operator=(const Ser2netProcess&) = delete;

    bool Running() const { return pid_ > 0; }
    uint16_t Port() const { return port_; }
    // "rfc2217://127.0.0.1:N" or "socket://127.0.0.1:N".
    std::string Address() const {
        return std::string(rfc2217_ ? "rfc2217://" : "socket://") +
               "127.0.0.1:" + std::to_string(port_);
    }
    // What ser2net said, for a failing test's message.
    std::string Log() const {
        std::ifstream in(dir_ / "ser2net.log");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Starts it on a fresh port (a port taken meanwhile by another test is given up
    // and another tried), or again on the port it had; Running says whether it listens.
    void Start(bool samePort = false) {
        std::error_code error;
        const auto target = std::filesystem::canonical(device_, error);
        for (int attempt = 0; attempt < 5 && pid_ <= 0; ++attempt) {
            if (!samePort || attempt > 0 || port_ == 0) {
                port_ = FreeLoopbackPort();
            }
            const auto config = dir_ / "ser2net.yaml";
            std::ofstream(config) << "connection: &unit\n  accepter: "
                                  << (rfc2217_ ? "telnet(rfc2217),tcp," : "tcp,") << "127.0.0.1,"
                                  << port_ << "\n  connector: serialdev,"
                                  << (error ? device_ : target).string() << ",115200n81,local\n";
            const std::string log = (dir_ / "ser2net.log").string();
            const std::string pidFile = (dir_ / "ser2net.pid").string();
            std::vector<std::string> args = {"ser2net",       "-n", "-u",   "-c",
                                             config.string(), "-P", pidFile};
            pid_ = SpawnChild("ser2net", std::move(args), log, ChildLog::Truncate);
            if (pid_ < 0) {
                return;  // not installed: Running() stays false
            }
            for (int i = 0; i < 250 && !Listening(port_); ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            if (!Listening(port_)) {
                Stop();
            }
        }
    }
    void Stop() { EndChild(pid_); }

  private:
    std::filesystem::path dir_;
    std::filesystem::path device_;
    bool rfc2217_;
    uint16_t port_ = 0;
    pid_t pid_ = -1;
};

}  // namespace kq::test
