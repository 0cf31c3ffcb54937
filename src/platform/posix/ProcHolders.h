#pragma once
// Which processes have a device open, from /proc/<pid>/fd.

#include <string>
#include <vector>

#include "platform/SerialPort.h"

namespace kq::posix {

// The processes other than this one with an open descriptor on the device at path
// (symbolic links followed), in pid order. A process that also holds the master side
// of the same pseudo-terminal is its other end, not a competitor, and is left out.
// Empty when path does not exist or procRoot cannot be read.
std::vector<PortHolder> FindHolders(const std::string& path, const std::string& procRoot);

}  // namespace kq::posix
