#pragma once
// What one port number showed when the link looked for the unit there, and how to
// say it to the person who has to fix it.

#include <cstdint>
#include <string>
#include <vector>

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
    Gone,          // the device went away while open (unplugged adapter, closed peer)
};

struct PortReport {
    int number = 0;      // -1 for a device opened by its path
    std::string device;  // the path the number named; empty when it named none
    PortState state = PortState::Missing;
    OpenFailure open;   // why it did not open, for the open failures
    uint8_t model = 0;  // OtherModel: the code it reported
    int waitMs = 500;   // NoReply: how long the reply was waited for
    // Busy, NoReply, Damaged: the other processes that have the device open.
    std::vector<PortHolder> holders;
};

// One line for a person, naming the device but not the port number: "/dev/ttyUSB0
// is busy: held by pid 812 (minicom)". Empty for Missing, which is not worth a line.
std::string DescribePort(const PortReport& report);

// Why a user may not open a device, and what to do: the group to join when that
// group may read and write it, otherwise the owner and mode and what to ask for.
std::string DescribePermission(const OpenFailure& failure);

// "pid 812 (minicom)", several joined by ", ".
std::string DescribeHolders(const std::vector<PortHolder>& holders);

// "<device> disappeared (unplugged?)"; for a network port "the unit at <address>
// went away: the connection was closed".
std::string DescribeDisappeared(const std::string& device);

}  // namespace kq
