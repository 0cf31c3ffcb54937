/*
 * Turns what a port showed into one line for a person. DescribePort chooses the device name (the
 * report's path, else the failed open's, else "the port") and switches on the state. It hands the
 * permission, holder and disappearance cases to the exported helpers, which can also be called on
 * their own. Paths that IsNetworkPath recognises get wording about connections instead of devices.
 */
#include "link/PortReport.h"

#include <cstdio>

#include "platform/NetworkAddress.h"

namespace kq {
namespace {

// Read and write for the group, and the group is not the superuser's.
bool GroupMayUse(const OpenFailure& failure) {
    // 060 is the group read and write bits. Mode 0660 with group dialout suggests joining the
    // group; mode 0640 or group root falls through to the owner and mode text.
    return (failure.mode & 060u) == 060u && !failure.group.empty() && failure.group != "root";
}

// "; pid 812 (cat) has it open too and may be taking the replies", or nothing.
std::string OtherReaders(const std::vector<PortHolder>& holders) {
    if (holders.empty()) {
        return {};
    }
    // One holder gives "pid 812 (cat) has"; two give "pid 812 (cat), pid 900 (screen) have".
    return "; " + DescribeHolders(holders) + (holders.size() == 1 ? " has" : " have") +
           " it open too and may be taking the replies";
}

}  // namespace

std::string DescribeHolders(const std::vector<PortHolder>& holders) {
    std::string text;
    for (const PortHolder& holder : holders) {
        // The comma prefix depends on whether text is still empty, so only the first holder goes
        // without one.
        text += (text.empty() ? "pid " : ", pid ") + std::to_string(holder.pid) + " (" +
                holder.command + ")";
    }
    return text;
}

std::string DescribeDisappeared(const std::string& device) {
    if (IsNetworkPath(device)) {
        return "the unit at " + device + " went away: the connection was closed";
    }
    return device + " disappeared (unplugged?)";
}

std::string DescribePermission(const OpenFailure& failure) {
    std::string text = "permission denied on " + failure.device;
    if (GroupMayUse(failure)) {
        return text + ": it belongs to the group " + failure.group +
               "; add yourself with 'sudo usermod -aG " + failure.group +
               " $USER', then log out and in again";
    }
    // A mode of 0 is treated as unknown, and the owner, group and mode are then left out.
    if (failure.mode != 0) {
        char mode[8];
        // "%04o" turns 0660 into "0660"; snprintf truncates anything that does not fit the 8
        // bytes.
        std::snprintf(mode, sizeof mode, "%04o", failure.mode);
        text += ": owner " + failure.owner + ", group " + failure.group + ", mode " + mode;
    }
    return text + "; ask the administrator for read and write access to it";
}

std::string DescribePort(const PortReport& report) {
    // The name is chosen once, so every message below names the same device.
    const std::string device = !report.device.empty()        ? report.device
                               : !report.open.device.empty() ? report.open.device
                                                             : "the port";
    switch (report.state) {
        case PortState::Unit:
            return "a unit answered on " + device;
        case PortState::Missing:
            // Missing yields empty text, which DescribePort's callers take as nothing to say.
            return {};
        case PortState::Busy:
            return device + " is busy: " +
                   (report.holders.empty() ? "another program holds it"
                                           : "held by " + DescribeHolders(report.holders));
        case PortState::PermissionDenied: {
            // The copy takes the chosen name, so the message names a device even when open.device
            // is empty.
            OpenFailure failure = report.open;
            failure.device = device;
            return DescribePermission(failure);
        }
        case PortState::NotSerial:
            return device + " is not a serial device";
        case PortState::OpenFailed:
            // A network port's failure names its host and port already.
            return IsNetworkPath(device) ? report.open.detail
                                         : "cannot open " + device + ": " + report.open.detail;
        case PortState::NoReply:
            return "no reply from " + device + " within " + std::to_string(report.waitMs) + " ms" +
                   OtherReaders(report.holders);
        case PortState::Damaged:
            return "a damaged reply from " + device + ": bytes came, but no intact frame" +
                   OtherReaders(report.holders);
        case PortState::Refused:
            return "the device on " + device + " refused the identification request";
        case PortState::OtherModel: {
            char text[64];
            // The fixed text plus two hex digits fits in 64 bytes, and the device is appended as a
            // std::string, so its length is not limited.
            std::snprintf(text, sizeof text, "a reply from unsupported model code 0x%02X on ",
                          report.model);
            return text + device;
        }
        case PortState::SoftwareZero:
            return "a unit on " + device + " reporting software version 0 (not usable)";
        case PortState::Gone:
            // A server that takes the connection and drops it at once serves someone else.
            return IsNetworkPath(device) ? device +
                                               " closed the connection before the unit answered "
                                               "(is the port in use by another client?)"
                                         : DescribeDisappeared(device);
    }
    return {};
}

}  // namespace kq
