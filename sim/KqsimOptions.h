#pragma once
// kqsim's command line: the options of the program, and those of each unit it serves.
// With --units N, options after "--unit K" apply to unit K only; the others apply to
// every unit.

#include <map>
#include <string>
#include <vector>

#include "SimUnit.h"

namespace kq::sim {

// What one served unit is and how it misbehaves.
struct UnitOptions {
    SimIdentity identity;
    SimFaults faults;
    int bootMs = 1500;
    // The adapter is pulled out when this request arrives (-1: never): the request is
    // not answered, the pseudo-terminal closes and its link goes away.
    int unplugAt = -1;
};

struct KqsimOptions {
    std::string link;   // the link's path, or with units the folder of COM1..COMN
    std::string state;  // the state folder, or with units the folder of one per unit
    int units = 0;      // 0: one unit at link
    UnitOptions unit;   // every unit's, before its own options
    std::map<int, std::vector<std::string>> ownOptions;  // unit number -> its options
    bool quiet = false;
    std::string makeFirmware;  // write demo firmware here and exit
    long firmwareSize = 65536;
};

enum class ParseOutcome { Run, Help, Version, Bad };

// Fills options from argv; Bad after printing why to stderr.
ParseOutcome ParseKqsimArgs(int argc, char** argv, KqsimOptions& options);

// Unit number's options: the options every unit takes, then its own. False after
// printing why to stderr (a bad value among its own).
bool OptionsOfUnit(const KqsimOptions& options, int number, UnitOptions& out);

}  // namespace kq::sim
