#pragma once
// What a backup keeps of one unit: its configuration (two agreeing reads), its IQ
// table when it keeps one, and a readable text form of both, as files named by the
// unit's reference.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "config/ConfigRecord.h"
#include "config/IqTable.h"
#include "link/CXmit.h"

namespace kq {

struct UnitBackup {
    uint8_t model = 0;
    uint8_t software = 0;
    uint8_t hardware = 0;
    std::vector<uint8_t> block;  // the configuration block, exactly as the unit holds it
    ConfigRecord record;         // the block, decoded
    std::optional<IqTable> iqTable;
};

struct UnitBackupRead {
    std::optional<UnitBackup> backup;
    std::string error;  // why nothing was read: "the configuration: ..." and the like
};

// Reads the identified unit on link's open port.
UnitBackupRead ReadUnitBackup(CXmit& link);

// The text form: "model 0x82 S2.1 H3", the configuration a field a line as "kqctl
// config show" prints it, then the IQ table a row a line ("iq 474 12 -3").
std::string BackupText(const UnitBackup& backup);

// The name of a unit's files: its reference, or fallback when that is empty (or has
// nothing usable), each character outside A-Z a-z 0-9 . _ - made '-'.
std::string BackupName(const UnitBackup& backup, const std::string& fallback);

// Writes <name>.txt, the exact block as <name>.kqc or <name>.kq350sd, and <name>.iqc
// when there is a table, into folder, each replaced whole. Returns the file names
// written, or nothing with error.
std::vector<std::string> WriteUnitBackup(const std::filesystem::path& folder,
                                         const std::string& name, const UnitBackup& backup,
                                         std::string& error);

}  // namespace kq
