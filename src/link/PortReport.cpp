#include "link/PortReport.h"

#include <cstdio>

namespace kq {

std::string DescribePort(const PortReport& report) {
    const std::string device = report.open.device.empty() ? "the port" : report.open.device;
    switch (report.state) {
        case PortState::Unit:
            return "a unit answered";
        case PortState::Missing:
            return {};
        case PortState::Busy:
            return "busy: another program holds " + device;
        case PortState::PermissionDenied: {
            std::string text = "permission denied on " + device;
            if (!report.open.group.empty()) {
                text += ": it belongs to the group " + report.open.group +
                        "; add yourself with 'sudo usermod -aG " + report.open.group +
                        " $USER', then log out and in again";
            }
            return text;
        }
        case PortState::NotSerial:
            return "not a serial device: " + device;
        case PortState::OpenFailed:
            return "cannot open " + device + ": " + report.open.detail;
        case PortState::NoReply:
            return "no reply within 500 ms";
        case PortState::Damaged:
            return "a damaged reply: bytes came, but no intact frame";
        case PortState::Refused:
            return "the device refused the identification request";
        case PortState::OtherModel: {
            char text[64];
            std::snprintf(text, sizeof text, "a reply from unsupported model code 0x%02X",
                          report.model);
            return text;
        }
        case PortState::SoftwareZero:
            return "a unit reporting software version 0 (not usable)";
    }
    return {};
}

}  // namespace kq
