/*
 * Builds what a simulated unit holds from the factory. FactoryRecord fills a ConfigRecord with
 * fixed tuning, network and service values. FactoryBlock encodes that record in the given model's
 * layout through EncodeConfigBlock. FactoryIqTable holds a fixed eight-row calibration table, and
 * FactoryIqBlock encodes it with EncodeIqBlock as the storage block form.
 */
#include "FactoryConfig.h"

#include <algorithm>
#include <array>

#include "config/ConfigCodec.h"

namespace kq::sim {

ConfigRecord FactoryRecord(uint8_t model) {
    ConfigRecord r;
    // Only model 0x82 gets the second reference and the codec, EIT and logo fields below. Every
    // other model value gets the first reference and leaves those fields at their defaults.
    r.reference = model == 0x82 ? u"KQ350SD-0001" : u"KQ300-0001";
    r.frequencyKHz = 474000;  // UHF channel 21
    r.bandwidth = 2;          // 8 MHz
    r.transmissionMode = 1;   // 8K
    r.constellation = 2;      // 64-QAM
    r.codeRate = 1;           // 2/3
    r.guardInterval = 3;      // 1/4
    r.levelAtt = 29;          // no attenuation
    r.tsId = 1;
    r.version = 1;
    r.networkId = 12289;
    r.originalNetworkId = 8442;
    r.networkName = u"KQ Network";
    r.serviceId = 1;
    r.serviceName = u"KQ Live";
    r.lcn = 1;
    r.pmtPid = 256;
    r.videoPid = 257;
    r.audioPid = 258;
    r.videoBitrate = 8000;
    r.audioBitrate = 1;  // 192 kb/s
    r.light = 128;
    r.contrast = 128;
    r.saturation = 128;
    r.defaultCountry = 1;  // ENGLISH
    r.country = 1;
    if (model == 0x82) {
        r.videoCodec = 0;  // H264
        r.audioCodec = 0;  // AAC-LC
        r.eitName = u"Live";
        r.eitText = u"Live pictures from the encoder";
        r.logoName = u"kq.dg1";
    }
    return r;
}

std::vector<uint8_t> FactoryBlock(uint8_t model) {
    ConfigRecord record = FactoryRecord(model);
    std::array<uint8_t, kConfigBlockSize> block{};
    // If encoding yields no value, the length falls to 0 and the caller gets an empty vector
    // instead of a zero-filled block.
    const uint16_t length = EncodeConfigBlock(record, model, block).value_or(0);
    // Only the encoded length is returned, not the whole kConfigBlockSize array.
    return {block.begin(), block.begin() + length};
}

IqTable FactoryIqTable() {
    constexpr std::array<IqRow, 8> kRows = {{
        {474, 12, -3},
        {522, 9, -1},
        {570, 6, 2},
        {618, 4, 4},
        {666, 1, 5},
        {714, -2, 7},
        {786, -5, 8},
        {858, -9, 11},
    }};
    IqTable table;
    // Only the first eight slots are written. rowCount, not the array's size, tells the encoder
    // how many rows are in use.
    std::copy(kRows.begin(), kRows.end(), table.rows.begin());
    table.rowCount = static_cast<int32_t>(kRows.size());
    return table;
}

std::vector<uint8_t> FactoryIqBlock() {
    return EncodeIqBlock(FactoryIqTable());
}

}  // namespace kq::sim
