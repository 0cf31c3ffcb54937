#pragma once
// The traffic trace support staff ask for: one line per frame, appended to a file.

#include <string>

#include "link/CXmit.h"

namespace kq {

// "12:03:41.207 TX 02 10 10"; a missing or damaged reply reads "RX none" followed
// by whatever bytes did arrive.
std::string FormatTraceLine(TraceEvent event, std::span<const uint8_t> bytes);

// With KQIFACE_TRACE=<file> in the environment, hooks link to append to that file. The
// file is opened only when it is a regular file or can be created, never waiting on
// it (a named pipe or a device is refused). Returns what the user must be told when
// the variable names a file that cannot be used ("KQIFACE_TRACE: /tmp/p is a named
// pipe, not a file; nothing is traced"): the link then traces nothing. Empty when the
// variable is unset or the trace is installed.
std::string InstallTraceFromEnvironment(CXmit& link);

}  // namespace kq
