#include "firmware/UpgradeCheck.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <string>
#include <system_error>

#include "firmware/FirmwarePackage.h"
#include "text/MessageTable.h"

namespace kq {
namespace {

namespace fs = std::filesystem;

constexpr uint8_t kBlockAccess = 0xC0;
constexpr uint8_t kRestart82 = 0x20, kRestartOther = 0xD0;
constexpr size_t kImageBlock = 2048;
constexpr size_t kModulePiece = 200;
constexpr int kTransferTextMs = 10000;
constexpr int kRebootingMs = 1000;
// A failure stays readable this long before "Rebooting..." replaces it.
constexpr int kFailureHoldMs = 3000;

std::string Text(const FirmwareContext& c, int row) {
    return GetMessageText(row, c.language);
}

std::string VersionText(int version) {
    return std::to_string(version / 10) + "." + std::to_string(version % 10);
}

// "%s %d.%d": row 3 ends in a blank, so two blanks precede the version.
std::string UpgradeText(const FirmwareContext& c, int version) {
    return Text(c, kMsgUpgradeTo) + " " + VersionText(version);
}

std::string NamedText(const std::string& name, const std::string& text) {
    return name + " : " + text;
}

struct Outcome {
    bool transferred = false;  // the unit is to be restarted
    std::string lastFailure;   // shown again before the restart
};

void ShowFailure(FirmwareContext& c, Outcome& outcome, std::string text) {
    ++c.failures;
    outcome.lastFailure = std::move(text);
    c.report.ShowStatus(outcome.lastFailure, kTransferTextMs, false);
}

// The image loader's begin (sub-command 0) and commit (2) on model 0x82.
bool SendImageCommand(CXmit& link, uint8_t subcommand, int timeoutMs) {
    const uint8_t data[1] = {subcommand};
    return link.Transact(1, kBlockAccess, data, timeoutMs);
}

// The file's length, or nothing when it cannot be sized or is too long for the
// 32-bit length a module carries.
std::optional<uint32_t> ModuleLength(const fs::path& file) {
    std::error_code error;
    const uintmax_t size = fs::file_size(file, error);
    if (error || size > UINT32_MAX) {
        return std::nullopt;
    }
    return static_cast<uint32_t>(size);
}

bool ImageRoute(FirmwareContext& c, Outcome& outcome) {
    CXmit& link = c.link;
    FirmwareImage image = FindFirmwareImage(c.firmwareFolder, kImageLabel, c.report);
    const int v = image.version;
    if (v == 0 || (v <= link.SoftwareVersion && !c.request.ForcedReload)) {
        return false;
    }
    c.report.EnableMainWindow(false);
    if (!SendImageCommand(link, 0x00, 1000)) {
        c.report.EnableMainWindow(true);
        return false;
    }
    c.report.ShowStatus(UpgradeText(c, v), kTransferTextMs, false);
    outcome.transferred = true;
    const size_t length = image.bytes.size();
    const int range = static_cast<int>(length);
    bool ok = true;
    for (size_t offset = 0; offset < length && ok;) {
        const size_t n = std::min(kImageBlock, length - offset);
        ok = link.WriteImageBlock(static_cast<uint32_t>(offset), image.bytes.data() + offset,
                                  static_cast<uint16_t>(n));
        offset += n;
        c.report.SetProgress(range, static_cast<int>(offset));
    }
    // The unit takes the image only with the commit; without its answer there is no
    // sign that it did.
    if (ok) {
        ok = SendImageCommand(link, 0x02, 50000);
    }
    if (!ok) {
        ShowFailure(c, outcome, NamedText(std::string(kImageLabel), Text(c, kMsgWriteError)));
    }
    c.report.EnableMainWindow(true);
    return true;
}

void ModuleRoute(FirmwareContext& c, Outcome& outcome) {
    const fs::path folder = HardwareFolderPath(c.firmwareFolder, c.link.HardwareVersion);
    ModulePackage package =
        ReadModulePackage(c.link, folder / "firmware.cfg", folder / "extension.bin",
                          c.request.ChecksumBypass, c.language, c.report);
    for (int i = 0; i < package.count; ++i) {
        ModuleEntry& e = package.entries[static_cast<size_t>(i)];
        if (!e.NeedsUpgrade) {
            e.NeedsUpgrade = c.request.ForcedReload;
            if (!e.NeedsUpgrade) {
                continue;
            }
        }
        outcome.transferred = true;
        c.report.ShowStatus(NamedText(e.DisplayName, UpgradeText(c, e.Version)), kTransferTextMs,
                            false);
        const fs::path file = folder / e.FileName;
        if (!WriteModule(c, file, e.ModuleId, e.LengthPrefix)) {
            ShowFailure(c, outcome, NamedText(e.DisplayName, Text(c, kMsgWriteError)));
            continue;
        }
        c.report.ShowStatus(NamedText(e.DisplayName, Text(c, kMsgVerifying)), kTransferTextMs,
                            false);
        if (!VerifyModule(c, e.ModuleId, file, e.LengthPrefix)) {
            ShowFailure(c, outcome, NamedText(e.DisplayName, Text(c, kMsgVerificationError)));
        }
    }
}

}  // namespace

bool CheckFirmwareUpgrade(FirmwareContext& c) {
    c.failures = 0;
    Outcome outcome;
    if (c.link.ModelCode == kModel82) {
        ImageRoute(c, outcome);
    } else {
        ModuleRoute(c, outcome);
    }
    c.request.ForcedReload = false;
    c.report.SetProgress(1, 0);
    if (outcome.transferred) {
        if (!outcome.lastFailure.empty()) {
            c.report.ShowStatus(outcome.lastFailure, kFailureHoldMs, true);
        }
        c.link.Transact(0, c.link.ModelCode == kModel82 ? kRestart82 : kRestartOther, nullptr, 500);
        c.link.ClosePort();
        c.report.ShowStatus(Text(c, kMsgRebooting), kRebootingMs, true);
    }
    return outcome.transferred;
}

bool WriteModule(FirmwareContext& c, const fs::path& file, int32_t moduleId, bool lengthPrefix) {
    CXmit& link = c.link;
    std::ifstream in(file, std::ios::binary);
    const std::optional<uint32_t> length = in ? ModuleLength(file) : std::nullopt;
    if (!length) {
        return false;  // nothing sent
    }
    const uint32_t total = *length;
    bool result = link.OpenBlockForWriting(static_cast<uint16_t>(moduleId));
    if (!result) {
        return false;
    }
    if (lengthPrefix) {
        const uint8_t prefix[4] = {static_cast<uint8_t>(total), static_cast<uint8_t>(total >> 8),
                                   static_cast<uint8_t>(total >> 16),
                                   static_cast<uint8_t>(total >> 24)};
        link.WriteBlockData(4, prefix);
    }
    std::array<uint8_t, kModulePiece> piece{};
    const int range = static_cast<int>(std::min<uint32_t>(total, INT32_MAX));
    for (uint32_t offset = 0; offset < total;) {
        const auto want =
            static_cast<std::streamsize>(std::min<uint32_t>(kModulePiece, total - offset));
        in.read(reinterpret_cast<char*>(piece.data()), want);
        const auto got = static_cast<uint16_t>(in.gcount());
        if (got == 0) {
            result = false;  // the file shrank under us
            break;
        }
        result = link.WriteBlockData(got, piece.data());
        c.report.SetProgress(range, static_cast<int>(std::min<uint32_t>(offset, INT32_MAX)));
        offset += static_cast<uint32_t>(kModulePiece);
        if (!result) {
            break;
        }
    }
    link.CloseBlock();
    return result;
}

bool VerifyModule(FirmwareContext& c, int32_t moduleId, const fs::path& file, bool lengthPrefix) {
    CXmit& link = c.link;
    std::ifstream in(file, std::ios::binary);
    const std::optional<uint32_t> length = in ? ModuleLength(file) : std::nullopt;
    if (!length) {
        return false;
    }
    const uint32_t total = *length;
    if (!link.OpenBlockForReading(static_cast<uint16_t>(moduleId))) {
        return false;
    }
    if (lengthPrefix) {
        const bool read = link.ReadBlockData(4);
        const auto& r = link.ReplyData;
        const uint32_t stored = static_cast<uint32_t>(r[0]) | static_cast<uint32_t>(r[1]) << 8 |
                                static_cast<uint32_t>(r[2]) << 16 |
                                static_cast<uint32_t>(r[3]) << 24;
        if (!read || link.ReplyLength < 4 || stored != total) {
            return false;  // the block stays open: nothing more is asked of it
        }
    }
    std::array<uint8_t, kModulePiece> expected{};
    const int range = static_cast<int>(std::min<uint32_t>(total, INT32_MAX));
    bool differed = false;
    for (uint32_t position = 0; position < total && !differed;) {
        const uint32_t n = std::min<uint32_t>(kModulePiece, total - position);
        const bool read = link.ReadBlockData(static_cast<uint16_t>(n));
        in.read(reinterpret_cast<char*>(expected.data()), static_cast<std::streamsize>(n));
        // A reply of any other length than asked for is not the stored module.
        differed = !read || link.ReplyLength != static_cast<int32_t>(n) ||
                   static_cast<uint32_t>(in.gcount()) != n ||
                   !std::equal(expected.begin(), expected.begin() + n, link.ReplyData.begin());
        c.report.SetProgress(range, static_cast<int>(std::min<uint32_t>(position, INT32_MAX)));
        position += static_cast<uint32_t>(kModulePiece);
    }
    c.report.ShowStatus("", 1, false);
    link.CloseBlock();
    return !differed;
}

}  // namespace kq
