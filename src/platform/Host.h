#pragma once
// Who and where: the machine's name and the user's, for records that say which station
// and which operator readied a unit.

#include <string>

namespace kq {

// The machine's network name; "unknown" when the system does not tell.
std::string StationName();
// The name of the user running the program; "unknown" when the system does not tell.
std::string UserName();

}  // namespace kq
