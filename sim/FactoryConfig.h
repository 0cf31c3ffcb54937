#pragma once
// What a simulated unit holds when it leaves the factory: a believable one-service
// DVB-T channel.

#include <cstdint>
#include <vector>

#include "config/ConfigRecord.h"
#include "config/IqTable.h"

namespace kq::sim {

ConfigRecord FactoryRecord(uint8_t model);
// The configuration block for model in its own layout.
std::vector<uint8_t> FactoryBlock(uint8_t model);

// Model 0x78's IQ calibration from the production line: eight frequencies across the
// UHF band, each with small amplitude and phase corrections.
IqTable FactoryIqTable();
// The same as storage block 600 holds it.
std::vector<uint8_t> FactoryIqBlock();

}  // namespace kq::sim
