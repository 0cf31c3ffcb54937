/*
 * Reads one unit into a UnitBackup: its identity from the link, the configuration block and its
 * decoded record, then the IQ table when the unit keeps one. The read stops at the first part that
 * fails, and backup is set only once every part is read, so no partial backup is returned.
 * BackupText and BackupName turn a backup into a readable text and a file name. WriteUnitBackup
 * writes the text, the block and any table in that order.
 */
#include "backup/UnitBackup.h"

#include <cstdio>

#include "config/ConfigCodec.h"
#include "config/ConfigFields.h"
#include "config/LocalFiles.h"
#include "config/UnitConfig.h"
#include "config/UnitIqTable.h"
#include "config/Utf8.h"

namespace kq {
namespace {

bool NameCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
}

// Only plain characters, no runs of '-', none at the ends, never "." or "..".
std::string FileName(const std::string& text) {
    std::string name;
    for (const char c : text) {
        const char kept = NameCharacter(c) ? c : '-';
        if (kept != '-' || (!name.empty() && name.back() != '-')) {
            name += kept;
        }
    }
    // Trailing '-' and '.' are trimmed together, so "a.-" becomes "a". Leading dots go next, so
    // "." and ".." become empty.
    while (!name.empty() && (name.back() == '-' || name.back() == '.')) {
        name.pop_back();
    }
    while (!name.empty() && name.front() == '.') {
        name.erase(name.begin());
    }
    return name;
}

}  // namespace

UnitBackupRead ReadUnitBackup(CXmit& link) {
    UnitBackupRead result;
    UnitBackup backup;
    backup.model = link.ModelCode;
    backup.software = link.SoftwareVersion;
    backup.hardware = link.HardwareVersion;
    // The configuration is read first; when that fails, no IQ read is tried.
    const ConfigReadResult config = ReadUnitConfigBlock(link);
    if (config.outcome != ConfigReadOutcome::Read) {
        result.error = "the configuration: " + DescribeConfigRead(config.outcome);
        return result;
    }
    backup.block = config.block;
    DecodeConfigBlock(backup.block, backup.model, backup.record);
    if (UnitKeepsIqTable(link)) {
        const IqReadResult iq = ReadUnitIqTable(link);
        if (iq.outcome != IqReadOutcome::Read) {
            result.error = "the IQ calibration table: " + DescribeIqReadOutcome(iq.outcome);
            return result;
        }
        backup.iqTable = iq.table;
    }
    result.backup = std::move(backup);
    return result;
}

std::string BackupText(const UnitBackup& backup) {
    char line[64];
    // The software byte is shown as two decimal digits split by a point, so 21 gives "S2.1"; the
    // model is shown as two hex digits.
    std::snprintf(line, sizeof line, "model 0x%02X S%d.%d H%d\n", backup.model,
                  backup.software / 10, backup.software % 10, backup.hardware);
    std::string text = line;
    for (const ConfigField& field : ConfigFieldsOf(backup.model)) {
        if (!IsReservedField(field)) {
            text += DescribeConfigField(field, backup.record, backup.model) + "\n";
        }
    }
    if (backup.iqTable) {
        for (const IqRow& row : backup.iqTable->Rows()) {
            text += "iq " + std::to_string(row.frequencyMHz) + " " + std::to_string(row.dAmp) +
                    " " + std::to_string(row.dPhi) + "\n";
        }
    }
    return text;
}

std::string BackupName(const UnitBackup& backup, const std::string& fallback) {
    // When the cleaned reference is empty, the cleaned fallback is used instead, and that can
    // itself be empty.
    const std::string reference = FileName(ToUtf8(backup.record.reference));
    return reference.empty() ? FileName(fallback) : reference;
}

std::vector<std::string> WriteUnitBackup(const std::filesystem::path& folder,
                                         const std::string& name, const UnitBackup& backup,
                                         std::string& error) {
    const std::string text = BackupText(backup);
    // The block file's extension comes from the model, and the block bytes are written unchanged.
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files = {
        {name + ".txt", std::vector<uint8_t>(text.begin(), text.end())},
        {name + ConfigFileExtension(backup.model), backup.block},
    };
    if (backup.iqTable) {
        files.emplace_back(name + ".iqc", EncodeIqFile(*backup.iqTable));
    }
    std::vector<std::string> written;
    for (const auto& [file, bytes] : files) {
        // The first failed write returns an empty list; files already written in this call are not
        // removed.
        if (!WriteFileAtomically(folder / file, bytes, error)) {
            return {};
        }
        written.push_back(file);
    }
    return written;
}

}  // namespace kq
