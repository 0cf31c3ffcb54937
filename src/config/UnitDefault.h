#pragma once
// Reading the default configuration of a unit that keeps it in storage block 595, to
// learn whether it already holds what would be made its default. Model 0x82 keeps its
// default in a file of its own that no request reads.

#include "config/UnitConfig.h"

namespace kq {

// Whether the unit's default configuration can be read: models other than 0x82.
bool UnitDefaultReadable(const CXmit& link);

// Opens block 595 for reading, reads 256 bytes and closes it (also after a failed read),
// as often as it takes for two complete reads in a row to agree (at most four). A
// block that is not a complete configuration (a unit never given a default) is
// Incomplete.
ConfigReadResult ReadUnitDefaultBlock(CXmit& link);

}  // namespace kq
