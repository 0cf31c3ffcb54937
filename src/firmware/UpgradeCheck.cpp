#include "firmware/UpgradeCheck.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "config/LocalFiles.h"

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

// "write error !" with the step that failed: "KQ350SD : write error ! - the unit
// stopped answering at block 3 of 5".
void ShowFailure(FirmwareContext& c, Outcome& outcome, const std::string& text,
                 const std::string& detail) {
    ++c.failures;
    outcome.lastFailure = detail.empty() ? text : text + " - " + detail;
    c.problems.push_back(outcome.lastFailure);
    c.report.ShowStatus(outcome.lastFailure, kTransferTextMs, false);
}

// What became of a step (a block, a message, a read): the words for a failure.
std::string StepFailure(const CXmit& link, const std::string& step) {
    if (link.LastStep() == StepOutcome::Unanswered) {
        return "the unit stopped answering at " + step;
    }
    return step + " " + DescribeStep(link.LastStep());
}

// The same for step k of m.
std::string StepFailure(const CXmit& link, const std::string& step, size_t k, size_t m) {
    return StepFailure(link, step + " " + std::to_string(k) + " of " + std::to_string(m));
}

// The image loader's begin (sub-command 0) and commit (2) on model 0x82.
bool SendImageCommand(CXmit& link, uint8_t subcommand, int timeoutMs) {
    const uint8_t data[1] = {subcommand};
    return link.Transact(1, kBlockAccess, data, timeoutMs);
}

size_t Pieces(size_t length, size_t piece) {
    return (length + piece - 1) / piece;
}

bool ImageRoute(FirmwareContext& c, Outcome& outcome) {
    CXmit& link = c.link;
    FirmwareImage image = FindFirmwareImage(c.firmwareFolder, kImageLabel, c.report);
    if (!image.problem.empty()) {
        c.problems.push_back(image.problem);
    }
    const int v = image.version;
    if (v == 0 || (v <= link.SoftwareVersion && !c.request.ForcedReload)) {
        return false;
    }
    c.report.EnableMainWindow(false);
    if (!SendImageCommand(link, 0x00, 1000)) {
        c.problems.push_back(std::string(kImageLabel) + ": " + StepFailure(link, "image start"));
        c.report.EnableMainWindow(true);
        return false;
    }
    c.report.ShowStatus(UpgradeText(c, v), kTransferTextMs, false);
    outcome.transferred = true;
    const size_t length = image.bytes.size();
    const size_t blocks = Pieces(length, kImageBlock);
    const int range = static_cast<int>(length);
    std::string failure;
    for (size_t offset = 0; offset < length && failure.empty();) {
        const size_t n = std::min(kImageBlock, length - offset);
        if (!link.WriteImageBlock(static_cast<uint32_t>(offset), image.bytes.data() + offset,
                                  static_cast<uint16_t>(n))) {
            failure = StepFailure(link, "block", offset / kImageBlock + 1, blocks);
        }
        offset += n;
        c.report.SetProgress(range, static_cast<int>(offset));
    }
    // The unit takes the image only with the commit; without its answer there is no
    // sign that it did.
    if (failure.empty() && !SendImageCommand(link, 0x02, 50000)) {
        failure = StepFailure(link, "the commit");
    }
    if (!failure.empty()) {
        ShowFailure(c, outcome, NamedText(std::string(kImageLabel), Text(c, kMsgWriteError)),
                    failure);
    }
    c.report.EnableMainWindow(true);
    return true;
}

void ModuleRoute(FirmwareContext& c, Outcome& outcome) {
    const fs::path folder = HardwareFolderPath(c.firmwareFolder, c.link.HardwareVersion);
    ModulePackage package =
        ReadModulePackage(c.link, folder / "firmware.cfg", folder / "extension.bin",
                          c.request.ChecksumBypass, c.language, c.report);
    c.problems.insert(c.problems.end(), package.problems.begin(), package.problems.end());
    // Once the unit is gone each remaining module fails at once, without a request,
    // and is shown as not written.
    for (int i = 0; i < package.count && !package.unitLost; ++i) {
        ModuleEntry& e = package.entries[static_cast<size_t>(i)];
        if (!e.Problem.empty()) {
            continue;  // a package error is never written, not even when forced
        }
        if (!e.NeedsUpgrade) {
            e.NeedsUpgrade = c.request.ForcedReload;
            if (!e.NeedsUpgrade) {
                continue;
            }
        }
        outcome.transferred = true;
        c.report.ShowStatus(NamedText(e.DisplayName, UpgradeText(c, e.Version)), kTransferTextMs,
                            false);
        const TransferOutcome written =
            WriteModuleContent(c, e.Content, e.ModuleId, e.LengthPrefix);
        if (!written.ok) {
            ShowFailure(c, outcome, NamedText(e.DisplayName, Text(c, kMsgWriteError)),
                        written.detail);
        } else {
            c.report.ShowStatus(NamedText(e.DisplayName, Text(c, kMsgVerifying)), kTransferTextMs,
                                false);
            const TransferOutcome verified =
                VerifyModuleContent(c, e.ModuleId, e.Content, e.LengthPrefix);
            if (!verified.ok) {
                ShowFailure(c, outcome, NamedText(e.DisplayName, Text(c, kMsgVerificationError)),
                            verified.detail);
            }
        }
    }
}

// The file's bytes, or nothing when it cannot be read whole.
std::optional<std::vector<uint8_t>> ModuleFile(const fs::path& file) {
    FileReadResult read = ReadWholeFile(file, kMaxModuleSize);
    if (read.status != FileReadStatus::Ok) {
        return std::nullopt;
    }
    return std::move(read.bytes);
}

}  // namespace

bool CheckFirmwareUpgrade(FirmwareContext& c) {
    c.failures = 0;
    c.problems.clear();
    Outcome outcome;
    bool lost = false;
    {
        // One sequence from the probe to the restart: once the unit stops answering,
        // nothing more goes out, and the restart is not sent to a unit that is gone.
        LinkSequence sequence(c.link);
        if (c.link.ModelCode == kModel82) {
            ImageRoute(c, outcome);
        } else {
            ModuleRoute(c, outcome);
        }
        lost = sequence.Lost();
        c.request.ForcedReload = false;
        c.report.SetProgress(1, 0);
        if (outcome.transferred) {
            if (!outcome.lastFailure.empty()) {
                c.report.ShowStatus(outcome.lastFailure, kFailureHoldMs, true);
            }
            if (!lost) {
                c.link.Transact(0, c.link.ModelCode == kModel82 ? kRestart82 : kRestartOther,
                                nullptr, 500);
                lost = c.link.LastStep() == StepOutcome::Unanswered;
            }
        }
    }
    c.unitLost = lost;
    if (outcome.transferred) {
        c.link.ClosePort();
        if (lost) {
            // Not restarted by the tool: the unit restarts itself, or is power-cycled.
            const std::string text = "the unit stopped answering; it was not told to restart";
            c.problems.push_back(text);
            c.report.ShowStatus(text, kRebootingMs, true);
        } else {
            c.report.ShowStatus(Text(c, kMsgRebooting), kRebootingMs, true);
        }
    } else if (lost) {
        c.report.ShowStatus(c.problems.empty() ? "the unit stopped answering" : c.problems.back(),
                            kFailureHoldMs, true);
    }
    return outcome.transferred;
}

TransferOutcome WriteModuleContent(FirmwareContext& c, std::span<const uint8_t> content,
                                   int32_t moduleId, bool lengthPrefix) {
    CXmit& link = c.link;
    const uint16_t block = static_cast<uint16_t>(moduleId);
    const std::string name = "block " + std::to_string(block);
    if (content.size() > UINT32_MAX) {
        return {false, "the module is longer than its 32-bit length"};
    }
    const auto total = static_cast<uint32_t>(content.size());
    if (!link.OpenBlockForWriting(block)) {
        return {false, StepFailure(link, "the opening of " + name + " for writing")};
    }
    TransferOutcome outcome{true, {}};
    if (lengthPrefix) {
        const uint8_t prefix[4] = {static_cast<uint8_t>(total), static_cast<uint8_t>(total >> 8),
                                   static_cast<uint8_t>(total >> 16),
                                   static_cast<uint8_t>(total >> 24)};
        // A refused length shows in the read-back; silence ends the write here.
        if (!link.WriteBlockData(4, prefix) && link.LastStep() == StepOutcome::Unanswered) {
            outcome = {false, StepFailure(link, "the length of " + name)};
        }
    }
    const size_t messages = Pieces(total, kModulePiece);
    const int range = static_cast<int>(std::min<uint32_t>(total, INT32_MAX));
    for (uint32_t offset = 0; offset < total && outcome.ok;) {
        const auto n = static_cast<uint16_t>(std::min<uint32_t>(kModulePiece, total - offset));
        if (!link.WriteBlockData(n, content.data() + offset)) {
            outcome = {false, StepFailure(link, "message", offset / kModulePiece + 1, messages)};
        }
        c.report.SetProgress(range, static_cast<int>(std::min<uint32_t>(offset, INT32_MAX)));
        offset += static_cast<uint32_t>(kModulePiece);
    }
    // The block takes its new content with the close: a close that goes unanswered
    // leaves it unknown.
    if (!link.CloseBlock() && outcome.ok && link.LastStep() == StepOutcome::Unanswered) {
        outcome = {false, StepFailure(link, "the close of " + name)};
    }
    return outcome;
}

TransferOutcome VerifyModuleContent(FirmwareContext& c, int32_t moduleId,
                                    std::span<const uint8_t> content, bool lengthPrefix) {
    CXmit& link = c.link;
    const uint16_t block = static_cast<uint16_t>(moduleId);
    const std::string name = "block " + std::to_string(block);
    const auto total = static_cast<uint32_t>(content.size());
    if (!link.OpenBlockForReading(block)) {
        return {false, StepFailure(link, "the opening of " + name + " for reading")};
    }
    TransferOutcome outcome{true, {}};
    if (lengthPrefix) {
        if (!link.ReadBlockData(4)) {
            outcome = {false, StepFailure(link, "the read of the length of " + name)};
        } else {
            // Exactly the four bytes asked for: anything else is not the stored length.
            const auto& r = link.ReplyData;
            const uint32_t stored = static_cast<uint32_t>(r[0]) | static_cast<uint32_t>(r[1]) << 8 |
                                    static_cast<uint32_t>(r[2]) << 16 |
                                    static_cast<uint32_t>(r[3]) << 24;
            if (link.ReplyLength != 4) {
                outcome = {false, "the unit sent " + std::to_string(link.ReplyLength) +
                                      " bytes for the 4-byte length of " + name};
            } else if (stored != total) {
                outcome = {false, name + " holds a length of " + std::to_string(stored) +
                                      " bytes, the module file " + std::to_string(total)};
            }
        }
    }
    const size_t reads = Pieces(total, kModulePiece);
    const int range = static_cast<int>(std::min<uint32_t>(total, INT32_MAX));
    for (uint32_t position = 0; position < total && outcome.ok;) {
        const uint32_t n = std::min<uint32_t>(kModulePiece, total - position);
        const size_t k = position / kModulePiece + 1;
        if (!link.ReadBlockData(static_cast<uint16_t>(n))) {
            outcome = {false, StepFailure(link, "read", k, reads)};
        } else if (link.ReplyLength != static_cast<int32_t>(n) ||
                   !std::equal(content.begin() + position, content.begin() + position + n,
                               link.ReplyData.begin())) {
            // A reply of any other length than asked for is not the stored module.
            outcome = {false, "the stored module differs from the file at read " +
                                  std::to_string(k) + " of " + std::to_string(reads)};
        }
        c.report.SetProgress(range, static_cast<int>(std::min<uint32_t>(position, INT32_MAX)));
        position += static_cast<uint32_t>(kModulePiece);
    }
    c.report.ShowStatus("", 1, false);
    link.CloseBlock();
    return outcome;
}

bool WriteModule(FirmwareContext& c, const fs::path& file, int32_t moduleId, bool lengthPrefix) {
    const std::optional<std::vector<uint8_t>> content = ModuleFile(file);
    return content && WriteModuleContent(c, *content, moduleId, lengthPrefix).ok;
}

bool VerifyModule(FirmwareContext& c, int32_t moduleId, const fs::path& file, bool lengthPrefix) {
    const std::optional<std::vector<uint8_t>> content = ModuleFile(file);
    return content && VerifyModuleContent(c, moduleId, *content, lengthPrefix).ok;
}

}  // namespace kq
