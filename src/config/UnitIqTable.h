#pragma once
// The exchanges that move the IQ calibration table between the PC and the unit's
// storage block 600. The settings page and kqctl both run these; whether a unit
// qualifies is the caller's test (the page also requires manufacturer mode).

#include <cstdint>
#include <string>

#include "config/IqTable.h"
#include "link/CXmit.h"

namespace kq {

constexpr uint16_t kIqTableBlock = 600;

// Model 0x78 from hardware version 3 on keeps an IQ calibration table.
bool UnitKeepsIqTable(const CXmit& link);

enum class IqReadOutcome {
    OpenRefused,  // the block did not open: nothing else was sent
    NoTable,      // the header failed, was short, lacked "PFZJ" or announced over 100 rows
    RowsFailed,   // the row read failed or brought fewer bytes than announced
    Read,
};

struct IqReadResult {
    IqReadOutcome outcome = IqReadOutcome::OpenRefused;
    IqTable table;  // the unit's table when Read; empty otherwise
};

// Opens block 600 for reading, reads the 5-byte header and then the announced rows in
// one read, and closes the block (unless the open failed). A table is taken only
// whole: any failure after the open gives an empty table.
IqReadResult ReadUnitIqTable(CXmit& link);

// Opens block 600 for writing, writes the whole block in one request, closes it and
// sends 0xB0. Every request is sent whatever the one before returned; true when all
// four were accepted.
bool WriteUnitIqTable(CXmit& link, const IqTable& table);

// "the block did not open" and the like, for the user; empty for Read.
std::string DescribeIqReadOutcome(IqReadOutcome outcome);

}  // namespace kq
