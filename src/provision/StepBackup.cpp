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
        return config.outcome == ConfigReadOutcome::Unanswered
                   ? Lost(DescribeConfigRead(config.outcome))
                   : StepResult{StepVerdict::Failed, DescribeConfigRead(config.outcome)};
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
    if (UnitDefaultReadable(link)) {
        // A unit never given a default holds none to keep.
        const ConfigReadResult made = ReadUnitDefaultBlock(link);
        if (made.outcome == ConfigReadOutcome::Unanswered) {
            return Lost("the default configuration was not read");
        }
        if (made.outcome == ConfigReadOutcome::Read &&
            !save(std::string("-default") + ConfigFileExtension(link.ModelCode), made.block, why)) {
            return {StepVerdict::Failed, why};
        }
    }
    if (UnitKeepsIqTable(link)) {
        const IqReadResult iq = ReadUnitIqTable(link);
        if (iq.outcome == IqReadOutcome::Unanswered) {
            return Lost(DescribeIqReadOutcome(iq.outcome));
        }
        if (iq.outcome == IqReadOutcome::Read && !save(".iqc", EncodeIqFile(iq.table), why)) {
            return {StepVerdict::Failed, why};
        }
    }
    std::string names;
    for (const std::string& name : record_.backup) {
        names += (names.empty() ? "" : ", ") + name;
    }
    return {StepVerdict::Ok, names};
}

}  // namespace kq
