#pragma once
// After every identification: compare the unit's firmware with the firmware folder and,
// when the folder holds something newer (or a reload was asked for), transfer it and
// restart the unit.

#include <cstdint>
#include <filesystem>

#include "firmware/UpgradeReport.h"
#include "firmware/UpgradeRequest.h"
#include "link/CXmit.h"

namespace kq {

struct FirmwareContext {
    CXmit& link;  // identified, port open
    UpgradeRequest& request;
    std::filesystem::path firmwareFolder;
    int language = 0;  // message table column
    UpgradeReport& report;
    int failures = 0;  // write and verification failures shown by the last check
};

// True when a transfer began and the unit was told to restart (the port is then
// closed); false when nothing was transferred (the port stays open). Clears
// ForcedReload in every case.
bool CheckFirmwareUpgrade(FirmwareContext& context);

// Writes a module file into the storage block moduleId, behind its 4-byte length when
// lengthPrefix. False when the file cannot be read, the block does not open, or a data
// message failed (the block is closed all the same).
bool WriteModule(FirmwareContext& context, const std::filesystem::path& file, int32_t moduleId,
                 bool lengthPrefix);
// Reads the storage block back and compares it with the file; true when they match.
bool VerifyModule(FirmwareContext& context, int32_t moduleId, const std::filesystem::path& file,
                  bool lengthPrefix);

}  // namespace kq
