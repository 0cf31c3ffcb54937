#pragma once
// Reading the default configuration of a unit that keeps it in storage block 595, to
// learn whether it already holds what would be made its default. Model 0x82 keeps its
// default in a file of its own that no request reads.

#include "config/UnitConfig.h"

namespace kq {

// Whether the unit's default configuration can be read: models other than 0x82.
bool UnitDefaultReadable(const CXmit& link);

// Block 595 read as the current configuration is (ReadStoredConfigBlock): open, 256
// bytes, close, until two complete reads in a row agree. A block that is not a
// complete configuration (a unit never given a default) is Incomplete.
ConfigReadResult ReadUnitDefaultBlock(CXmit& link);

}  // namespace kq
