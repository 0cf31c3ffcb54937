/*
 * Shared helpers for kqctl commands. The Take functions remove recognised words from args in
 * place, so each command sees only its own words afterwards. UnitSession owns a port opener and a
 * CXmit link built on it: Open creates them without touching a port, Find connects to the chosen
 * port or scans, and the reports it keeps in seen_ are what WhatWasSeen and NoSuchDevice read, so
 * those belong after a Find. WaitForRestart reconnects to the last device and can record a
 * disappearance that LinkTrouble then prefers. The remaining functions format unit identity and
 * print messages.
 */
#include "KqctlCommon.h"

#include <cstdlib>

#include "link/PortList.h"
#include "link/TraceFile.h"
#include "platform/NetworkAddress.h"
#include "platform/SystemPorts.h"
#include "text/Json.h"

namespace kqctl {

// Only the first occurrence is removed, and missing is reset on each call, so callers loop to take
// repeats; the word after the name is taken as the value whatever it is, e.g. {"--to", "d", "x"}
// returns "d" and leaves {"x"}.
std::optional<std::string> TakeValueOption(Args& args, const std::string& name, bool& missing) {
    missing = false;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] != name) {
            continue;
        }
        if (i + 1 >= args.size()) {
            missing = true;
            args.erase(args.begin() + static_cast<long>(i));
            return std::nullopt;
        }
        std::string value = args[i + 1];
        args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
        return value;
    }
    return std::nullopt;
}

bool TakeFlag(Args& args, const std::string& name) {
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == name) {
            args.erase(args.begin() + static_cast<long>(i));
            return true;
        }
    }
    return false;
}

// Only the first --port is taken here; later ones stay in args for commands such as backup.
// Without --port, options are left as they were.
bool TakeCommonOptions(Args& args, CommonOptions& options, std::string& error) {
    bool missing = false;
    const auto port = TakeValueOption(args, "--port", missing);
    if (missing) {
        error =
            "--port needs a port number from 0 to 255, a device path or a network port "
            "(rfc2217://HOST:PORT, socket://HOST:PORT)";
        return false;
    }
    if (!port) {
        return true;
    }
    const auto choice = kq::ParsePortChoice(*port, error);
    if (!choice) {
        return false;
    }
    // Both fields are copied from the choice, and Find tries portPath before port when both are
    // set.
    options.port = choice->number;
    options.portPath = choice->path;
    return true;
}

kq::Clock& UnitSession::Clock() {
    return kq::SystemClock();
}

// seen_ and disappeared_ are cleared each time, so they always describe the latest attempt.
bool UnitSession::Find() {
    kq::CXmit& link = *link_;
    seen_.clear();
    disappeared_.clear();
    if (!options_.portPath.empty()) {
        const kq::PortReport report = link.ConnectPath(options_.portPath);
        seen_.push_back(report);
        return report.state == kq::PortState::Unit;
    }
    if (options_.port) {
        const kq::PortReport report = link.ConnectPort(static_cast<uint8_t>(*options_.port));
        seen_.push_back(report);
        return report.state == kq::PortState::Unit;
    }
    // A scan keeps only reports of ports that exist, so an empty seen_ afterwards means no serial
    // port was found.
    return link.ScanPorts([this](const kq::PortReport& report) {
        if (report.state != kq::PortState::Missing) {
            seen_.push_back(report);
        }
    });
}

// Reads seen_.front() when a port was chosen, relying on Find having pushed that port's report.
std::string UnitSession::WhatWasSeen() const {
    const char* ports = std::getenv("KQIFACE_PORTS");
    const bool pattern = ports != nullptr && *ports != '\0';
    if (!options_.portPath.empty()) {
        const kq::PortReport& report = seen_.front();
        return "no unit answered on " + options_.portPath + ": " +
               (report.state == kq::PortState::Missing ? "no such device"
                                                       : kq::DescribePort(report));
    }
    if (options_.port) {
        const kq::PortReport& report = seen_.front();
        const std::string why = report.state != kq::PortState::Missing ? kq::DescribePort(report)
                                : report.device.empty()
                                    ? "no serial device has that number ('kqctl ports' lists them)"
                                    : "no such port: " + report.device;
        return "no unit answered on port " + std::to_string(*options_.port) +
               (pattern ? " (KQIFACE_PORTS)" : "") + ": " + why;
    }
    std::string text = std::string("no unit answered on any port (tried 0 to 255") +
                       (pattern ? ", KQIFACE_PORTS" : "") + ")";
    if (seen_.empty()) {
        return text + "; no serial port exists";
    }
    text += "; what the ports showed:";
    for (const kq::PortReport& report : seen_) {
        text += "\n  port " + std::to_string(report.number) + ": " + kq::DescribePort(report);
    }
    return text;
}

std::unique_ptr<UnitSession> UnitSession::Open(const CommonOptions& options) {
    auto session = std::make_unique<UnitSession>();
    session->options_ = options;
    session->opener_ = kq::MakeSystemPortOpener();
    session->link_ = std::make_unique<kq::CXmit>(*session->opener_, kq::SystemClock());
    InstallTrace(*session->link_);
    return session;
}

void InstallTrace(kq::CXmit& link) {
    if (const std::string warning = kq::InstallTraceFromEnvironment(link); !warning.empty()) {
        std::fprintf(stderr, "kqctl: warning: %s\n", warning.c_str());
    }
}

// After a scan this is always false, since scans never keep Missing reports.
bool UnitSession::NoSuchDevice() const {
    return seen_.size() == 1 && seen_.front().state == kq::PortState::Missing &&
           (!options_.portPath.empty() || options_.port.has_value());
}

std::unique_ptr<UnitSession> UnitSession::Connect(const CommonOptions& options) {
    auto session = Open(options);
    if (session->Find()) {
        return session;
    }
    Fail(1, session->WhatWasSeen());
    return nullptr;
}

// The device path and LastPort are saved before ClosePort; the deadline is checked after each 250
// ms try, so at least one try is made even with timeoutMs 0, and about four with 1000.
bool UnitSession::WaitForRestart(int timeoutMs) {
    constexpr int kRetryMs = 250;
    const std::string device = link_->DevicePath();
    const uint8_t lastPort = link_->LastPort;
    link_->ClosePort();
    const uint64_t deadline = Clock().NowMs() + static_cast<uint64_t>(timeoutMs);
    do {
        Clock().SleepMs(kRetryMs);
        const kq::PortReport report = link_->ConnectPath(device);
        if (report.state == kq::PortState::Unit) {
            link_->LastPort = lastPort;  // the same device, under the number it was found by
            return true;
        }
        // A server may drop or refuse connections while its unit restarts: only a local
        // device that vanished ends the wait early.
        const bool local = !kq::IsNetworkPath(device);
        if (local &&
            (report.state == kq::PortState::Missing || report.state == kq::PortState::Gone)) {
            disappeared_ = kq::DescribeDisappeared(device);
            return false;
        }
    } while (Clock().NowMs() < deadline);
    return false;
}

std::string UnitSession::LinkTrouble() const {
    return disappeared_.empty() ? kqctl::LinkTrouble(*link_) : disappeared_;
}

// A vanished device is reported before other programs holding it; empty when neither applies.
std::string LinkTrouble(const kq::CXmit& link) {
    if (link.PortGone()) {
        return kq::DescribeDisappeared(link.DevicePath());
    }
    const auto holders = link.OtherHolders();
    if (!holders.empty()) {
        return link.DevicePath() + " is open in " + kq::DescribeHolders(holders) +
               " too, which may be taking the unit's replies";
    }
    return {};
}

std::string WithLinkTrouble(const std::string& message, const kq::CXmit& link) {
    const std::string trouble = LinkTrouble(link);
    return trouble.empty() ? message : message + ": " + trouble;
}

std::string UnitSession::DescribeFound() const {
    const std::string& path = link_->DevicePath();
    std::string text = DescribeUnit(*link_) + " on " + path;
    if (options_.portPath.empty()) {
        text = "port " + std::to_string(link_->LastPort) + ": " + text;
    }
    const auto devices = kq::ListSerialDevices({});
    if (const kq::SerialDevice* device = kq::FindDevice(devices, path); device && device->IsUsb()) {
        text += ", " + kq::DescribeAdapter(*device);
    }
    return text;
}

std::string DescribeUnit(const kq::CXmit& link) {
    return DescribeUnit(link.ModelCode, link.SoftwareVersion, link.HardwareVersion);
}

// software holds tenths: model 0x82, software 21, hardware 3 give "model 0x82 S2.1 H3".
std::string DescribeUnit(int model, int software, int hardware) {
    char text[64];
    std::snprintf(text, sizeof text, "model 0x%02X S%d.%d H%d", model, software / 10, software % 10,
                  hardware);
    return text;
}

// The version is split into tenths as DescribeUnit does; the model goes in as a hex string, not a
// number.
kq::Json UnitJson(const kq::CXmit& link) {
    char model[8];
    std::snprintf(model, sizeof model, "0x%02X", link.ModelCode);
    return {{"port", link.LastPort},
            {"device", link.DevicePath()},
            {"model", model},
            {"software", std::to_string(link.SoftwareVersion / 10) + "." +
                             std::to_string(link.SoftwareVersion % 10)},
            {"hardware", link.HardwareVersion}};
}

void PrintJson(const kq::Json& document) {
    std::printf("%s\n", kq::JsonLine(document).c_str());
}

int Fail(int code, const std::string& message) {
    std::fprintf(stderr, "kqctl: %s\n", message.c_str());
    return code;
}

}  // namespace kqctl
