#pragma once
// What one port number showed when the link looked for the unit there, and how to
// say it to the person who has to fix it.

#include <cstdint>
#include <string>

#include "platform/SerialPort.h"

namespace kq {

enum class PortState {
    Unit,     // a supported unit answered; the port stays open
    Missing,  // no such port
    Busy,     // held by another program
    PermissionDenied,
    NotSerial,
    OpenFailed,    // the system refused for another reason (open.detail)
    NoReply,       // nothing came within the identification deadline
    Damaged,       // bytes came, but no intact reply
    Refused,       // the device refused the identification request
    OtherModel,    // an intact reply from an unsupported model code
    SoftwareZero,  // a supported model reporting software version 0
};

struct PortReport {
    int number = 0;
    PortState state = PortState::Missing;
    OpenFailure open;   // why it did not open, for the open failures
    uint8_t model = 0;  // OtherModel: the code it reported
};

// One line for a person, without the port number: "busy: another program holds
// /dev/ttyUSB0". Empty for Missing, which is not worth a line.
std::string DescribePort(const PortReport& report);

}  // namespace kq
