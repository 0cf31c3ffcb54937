#pragma once
// After every identification: compare the unit's firmware with the firmware folder and,
// when the folder holds something newer (or a reload was asked for), transfer it and
// restart the unit.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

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
    // Everything the last check found wrong, in words: an image or package that could
    // not be used, each failed transfer with the step where it failed, a unit that
    // stopped answering. Empty when the check went through or had nothing to do.
    std::vector<std::string> problems{};
    bool unitLost = false;  // a request of the last check got no reply at all
};

// True when a transfer began (the port is then closed; the unit was told to restart
// unless it had stopped answering); false when nothing was transferred (the port
// stays open). Once a request goes unanswered nothing more is sent. Clears
// ForcedReload in every case.
bool CheckFirmwareUpgrade(FirmwareContext& context);

// How one module write or verification went: ok, or the step that failed in words.
struct TransferOutcome {
    bool ok = false;
    std::string detail;
};

// Writes content into the storage block moduleId, behind its 4-byte length when
// lengthPrefix. Fails when the block does not open, the length or a data message is
// not accepted, or the close goes unanswered (a refused one leaves the verdict to the
// read-back); an opened block is closed unless the unit stopped answering.
TransferOutcome WriteModuleContent(FirmwareContext& context, std::span<const uint8_t> content,
                                   int32_t moduleId, bool lengthPrefix);
// Reads the storage block back and compares it with content, length prefix included.
TransferOutcome VerifyModuleContent(FirmwareContext& context, int32_t moduleId,
                                    std::span<const uint8_t> content, bool lengthPrefix);

// The same with the module file read first; false without sending anything when it
// cannot be read.
bool WriteModule(FirmwareContext& context, const std::filesystem::path& file, int32_t moduleId,
                 bool lengthPrefix);
bool VerifyModule(FirmwareContext& context, int32_t moduleId, const std::filesystem::path& file,
                  bool lengthPrefix);

}  // namespace kq
