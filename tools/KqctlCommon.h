#pragma once
// What every kqctl command shares: the options that choose the port, and a session
// with the unit found there.

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "link/CXmit.h"
#include "platform/SerialPort.h"
#include "text/Json.h"

namespace kqctl {

using Args = std::vector<std::string>;

struct CommonOptions {
    std::optional<int> port;  // --port N: only this port number is opened
    std::string portPath;     // --port PATH: only this device is opened
};

// Takes the common options out of args, leaving the command's own words. False with
// a message in error when an option is malformed; args are then partly consumed.
bool TakeCommonOptions(Args& args, CommonOptions& options, std::string& error);

// Removes "--name VALUE" from args. Returns the value, std::nullopt when absent;
// missing sets true when the name was given without a value.
std::optional<std::string> TakeValueOption(Args& args, const std::string& name, bool& missing);
// Removes "--name" from args; true when it was there.
bool TakeFlag(Args& args, const std::string& name);

// An identified unit on an open port; the port is released with the session.
class UnitSession {
  public:
    // Finds the unit (on options.port only, when given) and identifies it. Null after
    // printing to stderr what each port that exists showed; no port is then left open.
    static std::unique_ptr<UnitSession> Connect(const CommonOptions& options);
    // The same without looking for the unit yet: Find does, as often as asked.
    static std::unique_ptr<UnitSession> Open(const CommonOptions& options);

    // Opens options' port, or scans; true with the unit identified on an open port.
    // Either way remembers what the ports that exist showed, for WhatWasSeen.
    bool Find();
    // Why Find found no unit, port by port, for a person to act on.
    std::string WhatWasSeen() const;
    // Whether the last Find met no device at all on a port given by number or path.
    bool NoSuchDevice() const;

    kq::CXmit& Link() { return *link_; }
    kq::Clock& Clock();

    // After the unit was told to restart: closes the port and waits, at most
    // timeoutMs, until the unit answers again on the device where it was found; no
    // other device is tried. False when it did not come back, or at once when that
    // device disappeared; no port is then open.
    bool WaitForRestart(int timeoutMs);

    // What went wrong with the device itself, for a failed exchange: "<path>
    // disappeared (unplugged?)", or the other programs that have it open and may be
    // taking the replies. Empty when nothing is known.
    std::string LinkTrouble() const;

    // "port 3: model 0x82 S2.1 H3 on /dev/ttyUSB0, FTDI FT232R USB UART (0403:6001)"
    std::string DescribeFound() const;

    UnitSession() = default;

  private:
    CommonOptions options_;
    std::unique_ptr<kq::PortOpener> opener_;
    std::unique_ptr<kq::CXmit> link_;
    std::vector<kq::PortReport> seen_;
    std::string disappeared_;  // set when the device went away while waiting for it
};

// What went wrong with the link's device, as UnitSession::LinkTrouble says it.
std::string LinkTrouble(const kq::CXmit& link);
// message, followed by what went wrong with the link's device when that is known.
std::string WithLinkTrouble(const std::string& message, const kq::CXmit& link);

// Traces link to the file KQIFACE_TRACE names, when it does; a warning on stderr says
// when that file cannot be used, and the command goes on without a trace.
void InstallTrace(kq::CXmit& link);

// "model 0x82 S2.1 H3"
std::string DescribeUnit(const kq::CXmit& link);
std::string DescribeUnit(int model, int software, int hardware);
// The same for --json: {"port": 3, "device": "/dev/ttyUSB0", "model": "0x82",
// "software": "2.1", "hardware": 3}.
kq::Json UnitJson(const kq::CXmit& link);
// Prints a --json document, one line.
void PrintJson(const kq::Json& document);

// Prints "kqctl: <message>" to stderr and returns code, so commands can end with it.
int Fail(int code, const std::string& message);

}  // namespace kqctl
