// The backup step: what the unit holds, saved beside the records before anything is
// written to it.

#include <system_error>

#include "config/ConfigCodec.h"
#include "config/LocalFiles.h"
#include "config/UnitConfig.h"
#include "config/UnitDefault.h"
#include "config/UnitIqTable.h"
#include "config/Utf8.h"
#include "provision/Provisioner.h"
#include "text/Joined.h"

namespace kq {

StepResult Provisioner::Backup() {
    if (setup_.check) {
        return {StepVerdict::Skipped, "nothing is written under --check"};
    }
    CXmit& link = Link();
    const std::filesystem::path folder = setup_.recordsFolder / "backup";
    std::error_code created;
    std::filesystem::create_directories(folder, created);
    if (created) {
        return {StepVerdict::Failed, "cannot create " + folder.string() + ": " + created.message()};
    }
    // Each file: read from the unit, then saved whole; the record names them relative
    // to the records' folder.
    const auto save = [&](const std::string& suffix, std::span<const uint8_t> bytes,
                          std::string& why) {
        const std::string name = setup_.backupStem + suffix;
        std::string error;
        if (!WriteFileAtomically(folder / name, bytes, error)) {
            why = error;
            return false;
        }
        record_.backup.push_back("backup/" + name);
        return true;
    };
    std::string why;
    const ConfigReadResult config = ReadUnitConfigBlock(link);
    if (config.outcome != ConfigReadOutcome::Read) {
        return ConfigNotRead(config.outcome);
    }
    ConfigRecord held;
    DecodeConfigBlock(config.block, link.ModelCode, held);
    if (!held.reference.empty()) {
        record_.reference = ToUtf8(held.reference);  // until the configuration step gives one
        observer_.ReferenceKnown(*record_.reference);
    }
    if (!save(ConfigFileExtension(link.ModelCode), config.block, why)) {
        return {StepVerdict::Failed, why};
    }
    // A unit never given a default, or an IQ table, holds none to keep: the block is
    // refused, or holds nothing of the kind. Anything else unread (damaged, unsteady)
    // is there and would be overwritten by the steps after: the unit fails here.
    if (UnitDefaultReadable(link)) {
        const ConfigReadResult made = ReadUnitDefaultBlock(link);
        switch (made.outcome) {
            case ConfigReadOutcome::Read:
                if (!save(std::string("-default") + ConfigFileExtension(link.ModelCode), made.block,
                          why)) {
                    return {StepVerdict::Failed, why};
                }
                break;
            case ConfigReadOutcome::Refused:
            case ConfigReadOutcome::Incomplete:
                break;
            case ConfigReadOutcome::Unanswered:
                return Lost("the default configuration was not read");
            case ConfigReadOutcome::Damaged:
            case ConfigReadOutcome::Unsteady:
                return {StepVerdict::Failed, "the default configuration was not backed up: " +
                                                 DescribeConfigRead(made.outcome)};
        }
    }
    if (UnitKeepsIqTable(link)) {
        const IqReadResult iq = ReadUnitIqTable(link);
        switch (iq.outcome) {
            case IqReadOutcome::Read:
                if (!save(".iqc", EncodeIqFile(iq.table), why)) {
                    return {StepVerdict::Failed, why};
                }
                break;
            case IqReadOutcome::OpenRefused:
            case IqReadOutcome::NoTable:
                break;
            case IqReadOutcome::Unanswered:
                return Lost(DescribeIqReadOutcome(iq.outcome));
            case IqReadOutcome::RowsFailed:
            case IqReadOutcome::Unsteady:
            case IqReadOutcome::Damaged:
                return {StepVerdict::Failed,
                        "the IQ table was not backed up: " + DescribeIqReadOutcome(iq.outcome)};
        }
    }
    return {StepVerdict::Ok, Joined(record_.backup, ", ")};
}

}  // namespace kq
