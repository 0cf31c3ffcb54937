/*
 * Writes a prepared block as the unit's current configuration, then reads it back and decodes it
 * over a copy of the desired record, so the result lists the fields the unit holds otherwise. A
 * refused write or a failed read is reported, together with whether the unit stopped answering.
 */
#include "provision/ConfigWrite.h"

#include "config/UnitConfig.h"

namespace kq {

ConfigWriteResult WriteCurrentConfig(CXmit& link, const ConfigRecord& desired,
                                     std::span<const uint8_t> block) {
    ConfigWriteResult result;
    const FlowReport written = WriteUnitConfigBlock(link, block, ConfigTarget::Current);
    if (!written.AllAccepted()) {
        result.failure = written.DescribeFailure();
        result.lost = written.LostTheUnit();
        return result;
    }
    const ConfigReadResult read = ReadUnitConfigBlock(link);
    if (read.outcome != ConfigReadOutcome::Read) {
        result.failure = DescribeConfigRead(read.outcome);
        result.lost = read.outcome == ConfigReadOutcome::Unanswered;
        return result;
    }
    result.readBack = desired;
    DecodeConfigBlock(read.block, link.ModelCode, result.readBack);
    result.differing = DifferingFields(desired, result.readBack, link.ModelCode);
    result.written = true;
    return result;
}

}  // namespace kq
