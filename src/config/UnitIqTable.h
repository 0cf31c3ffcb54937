#pragma once
// The exchanges that move the IQ calibration table between the PC and the unit's
// storage block 600. The settings page and kqctl both run these; whether a unit
// qualifies is the caller's test (the page also requires manufacturer mode).

#include <cstdint>
#include <string>

#include "config/DataBlockWrite.h"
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
    Unsteady,     // four reads brought no two equal tables in a row
    Damaged,      // the replies came back damaged, also when read again
    Read,
};

struct IqReadResult {
    IqReadOutcome outcome = IqReadOutcome::OpenRefused;
    IqTable table;  // the unit's table when Read; empty otherwise
};

// Opens block 600 for reading, reads the 5-byte header and then the announced rows in
// one read, and closes the block (unless the open failed). A table is taken only
// whole, and only when two reads in a row agree (up to four reads): a reply damaged so
// that its checksum still holds is not taken. A read whose reply came back damaged
// starts again from the open.
IqReadResult ReadUnitIqTable(CXmit& link);

struct IqWriteResult {
    FlowReport steps;  // open, write, close, 0xB0
    BlockWriteOutcome block = BlockWriteOutcome::NotOpened;
    IqReadResult readBack;  // what the unit holds afterwards
    // Every request accepted and the table read back equal to what was written.
    bool Holds(const IqTable& written) const {
        return steps.AllAccepted() && readBack.outcome == IqReadOutcome::Read &&
               readBack.table == written;
    }
};

// Writes the table into block 600 (WriteDataBlock: open, the whole block in one write,
// close, and 0xB0 only when all of them were accepted), then reads the table back,
// also after a failed write, unless the unit stopped answering. A write the unit took
// that reads back as another table (or none) is written once more, from its open.
IqWriteResult WriteUnitIqTable(CXmit& link, const IqTable& table);

// "block 600 did not open for reading" and the like, for the user; empty for Read.
std::string DescribeIqReadOutcome(IqReadOutcome outcome);

// Why a table written with WriteUnitIqTable is not what the unit holds; empty when it is.
std::string DescribeIqWrite(const IqWriteResult& result, const IqTable& written);

}  // namespace kq
