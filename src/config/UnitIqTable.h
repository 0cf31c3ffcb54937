#pragma once
// The exchanges that move the IQ calibration table between the PC and the unit's
// storage block 600. The settings page and kqctl both run these; whether a unit
// qualifies is the caller's test (the page also requires manufacturer mode).

#include <cstdint>
#include <string>

#include "config/IqTable.h"
#include "link/CXmit.h"
#include "link/FlowReport.h"

namespace kq {

constexpr uint16_t kIqTableBlock = 600;

// Model 0x78 from hardware version 3 on keeps an IQ calibration table.
bool UnitKeepsIqTable(const CXmit& link);

enum class IqReadOutcome {
    OpenRefused,  // the block did not open: nothing else was sent
    NoTable,      // the header failed, was short, lacked "PFZJ" or announced over 100 rows
    RowsFailed,   // the row read failed or brought fewer bytes than announced
    Unanswered,   // the unit stopped answering
    Unsteady,     // three reads brought no two equal tables in a row
    Read,
};

struct IqReadResult {
    IqReadOutcome outcome = IqReadOutcome::OpenRefused;
    IqTable table;  // the unit's table when Read; empty otherwise
};

// Opens block 600 for reading, reads the 5-byte header and then the announced rows in
// one read, and closes the block (unless the open failed). A table is taken only
// whole, and only when two reads in a row agree (a third read settles a disagreement
// of the first two): a reply damaged so that its checksum still holds is not taken.
IqReadResult ReadUnitIqTable(CXmit& link);

struct IqWriteResult {
    FlowReport steps;        // open, write, close, 0xB0
    IqReadResult readBack;   // what the unit holds afterwards
    // Every request accepted and the table read back equal to what was written.
    bool Holds(const IqTable& written) const {
        return steps.AllAccepted() && readBack.outcome == IqReadOutcome::Read &&
               readBack.table == written;
    }
};

// Opens block 600 for writing, writes the whole block in one request, closes it and
// sends 0xB0, then reads the table back. A refusal lets the write run on, silence
// ends it (and nothing is read back).
IqWriteResult WriteUnitIqTable(CXmit& link, const IqTable& table);

// "block 600 did not open for reading" and the like, for the user; empty for Read.
std::string DescribeIqReadOutcome(IqReadOutcome outcome);

// Why a table written with WriteUnitIqTable is not what the unit holds; empty when it is.
std::string DescribeIqWrite(const IqWriteResult& result, const IqTable& written);

}  // namespace kq
