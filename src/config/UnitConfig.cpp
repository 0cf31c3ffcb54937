#include "config/UnitConfig.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>

#include "config/Utf8.h"

namespace kq {
namespace {

constexpr uint8_t kWriteConfig82 = 0x50;
constexpr uint8_t kReadConfig82 = 0x70;
constexpr uint8_t kUnitFile = 0xA0;
constexpr uint8_t kAfterBlockWrite = 0xB0;
constexpr uint8_t kRestart82 = 0x20;
constexpr uint8_t kCloseFile = 0x02;
constexpr uint16_t kConfigReadSize = 256;

constexpr std::u16string_view kCopyToDefault = u"cp /KQ350HD/current11.cfg /KQ350HD/default11.cfg";
constexpr std::u16string_view kMountCard = u"mount /dev/mmcblk0p1 /mnt";
constexpr std::u16string_view kUnmountCard = u"umount /mnt";
constexpr std::u16string_view kSync = u"sync";

// Two reads that agree, with room for two damaged ones.
constexpr int kMaxConfigReads = 4;

bool CloseUnitFile(CXmit& link) {
    const uint8_t data[1] = {kCloseFile};
    return link.Transact(1, kUnitFile, data, 5000);
}

ConfigReadOutcome FailedRead(const CXmit& link) {
    switch (link.LastStep()) {
        case StepOutcome::Refused:
            return ConfigReadOutcome::Refused;
        case StepOutcome::Damaged:
            return ConfigReadOutcome::Damaged;
        default:
            return ConfigReadOutcome::Unanswered;
    }
}

// One read of the current block, as the unit's reply holds it; std::nullopt with
// the failure in outcome.
std::optional<std::vector<uint8_t>> ReadOnce(CXmit& link, ConfigReadOutcome& outcome) {
    bool received = false;
    if (link.ModelCode == kModel82) {
        received = link.Transact(0, kReadConfig82, nullptr, 500);
    } else {
        link.OpenBlockForReading(kCurrentConfigBlock);
        received = link.ReadBlockData(kConfigReadSize);
    }
    std::optional<std::vector<uint8_t>> block;
    if (received) {
        const size_t length = std::min(static_cast<size_t>(link.ReplyLength), kConfigBlockSize);
        block.emplace(link.ReplyData.begin(), link.ReplyData.begin() + static_cast<long>(length));
    } else {
        outcome = FailedRead(link);
    }
    if (link.ModelCode != kModel82) {
        link.CloseBlock();  // also after a failed read: the open block must not stay open
    }
    return block;
}

// Writes block into the storage block number: open, write, close and commit.
void WriteStorageBlock(CXmit& link, uint16_t number, std::span<const uint8_t> block,
                       FlowReport& report) {
    const std::string name = "block " + std::to_string(number);
    report.Take(link, "open " + name + " for writing", link.OpenBlockForWriting(number));
    report.Take(link, "write " + name,
                link.WriteBlockData(static_cast<uint16_t>(block.size()), block.data()));
    report.Take(link, "close " + name, link.CloseBlock());
    report.Take(link, "commit " + name + " (0xB0)",
                link.Transact(0, kAfterBlockWrite, nullptr, 500));
}

}  // namespace

ConfigReadResult ReadUnitConfigBlock(CXmit& link) {
    LinkSequence sequence(link);
    std::optional<std::vector<uint8_t>> previous;  // the last read, when complete
    ConfigReadOutcome problem = ConfigReadOutcome::Unsteady;  // why nothing was taken yet
    for (int read = 0; read < kMaxConfigReads; ++read) {
        ConfigReadOutcome failure = ConfigReadOutcome::Unanswered;
        std::optional<std::vector<uint8_t>> block = ReadOnce(link, failure);
        if (block && ConfigBlockComplete(*block, link.ModelCode)) {
            if (previous && *previous == *block) {
                return {ConfigReadOutcome::Read, std::move(*block)};
            }
            problem = previous ? ConfigReadOutcome::Unsteady : problem;
            previous = std::move(block);
            continue;
        }
        // A damaged or short reply may be noise on the line: another read may come
        // through. A refusal or silence ends the read.
        previous.reset();
        problem = block ? ConfigReadOutcome::Incomplete : failure;
        if (problem != ConfigReadOutcome::Damaged && problem != ConfigReadOutcome::Incomplete) {
            break;
        }
    }
    return {problem, {}};
}

std::string DescribeConfigRead(ConfigReadOutcome outcome) {
    switch (outcome) {
        case ConfigReadOutcome::Read:
            return {};
        case ConfigReadOutcome::Unanswered:
            return "the unit did not answer the configuration read";
        case ConfigReadOutcome::Refused:
            return "the unit refused to send its configuration";
        case ConfigReadOutcome::Damaged:
            return "the unit's configuration came back damaged (noise on the line?)";
        case ConfigReadOutcome::Incomplete:
            return "the unit's configuration block is incomplete or not recognised";
        case ConfigReadOutcome::Unsteady:
            return "the unit's configuration read differently each time (noise on the line?)";
    }
    return {};
}

DecodeOutcome DecodeUnitConfig(CXmit& link, std::span<const uint8_t> block, ConfigRecord& rec) {
    const DecodeOutcome outcome = DecodeConfigBlock(block, link.ModelCode, rec);
    if (outcome == DecodeOutcome::Model78) {
        link.CloseBlock();
    }
    return outcome;
}

FlowReport WriteUnitConfigBlock(CXmit& link, std::span<const uint8_t> block, ConfigTarget target) {
    LinkSequence sequence(link);
    FlowReport report;
    if (link.ModelCode == kModel82) {
        if (target == ConfigTarget::Current) {
            report.Take(link, "configuration write (0x50)",
                        link.Transact(static_cast<int>(block.size()), kWriteConfig82,
                                      block.data(), 500));
        }
        return report;
    }
    WriteStorageBlock(link,
                      target == ConfigTarget::Current ? kCurrentConfigBlock : kDefaultConfigBlock,
                      block, report);
    return report;
}

FlowReport MakeDefault78(CXmit& link, std::span<const uint8_t> block) {
    LinkSequence sequence(link);
    FlowReport report;
    WriteStorageBlock(link, kDefaultConfigBlock, block, report);
    const std::string name = "block " + std::to_string(kDefaultConfigBlock);
    if (!report.Take(link, "open " + name + " for reading",
                     link.OpenBlockForReading(kDefaultConfigBlock))) {
        return report;
    }
    const bool read = report.Take(link, "read " + name, link.ReadBlockData(kConfigReadSize));
    const bool same = read && static_cast<size_t>(link.ReplyLength) >= block.size() &&
                      std::equal(block.begin(), block.end(), link.ReplyData.begin());
    report.Take(link, "close " + name, link.CloseBlock());
    if (read) {
        report.Add(name + " read back", same ? StepOutcome::Accepted : StepOutcome::Differs);
    }
    return report;
}

std::optional<std::filesystem::path> LocalLogoPath(const std::filesystem::path& appFolder,
                                                   std::u16string_view logoName) {
    const bool plain = !logoName.empty() && logoName != u"." && logoName != u".." &&
                       logoName.find_first_of(u"/\\:") == std::u16string_view::npos;
    if (!plain) {
        return std::nullopt;
    }
    return appFolder / "logos" / std::filesystem::path(std::u16string(logoName));
}

namespace {

// The logo's bytes, read whole before anything goes to the unit.
LogoOutcome ReadLocalLogo(const std::optional<std::filesystem::path>& localPath,
                          std::vector<uint8_t>& bytes) {
    if (!localPath) {
        return LogoOutcome::NameRefused;
    }
    std::error_code error;
    if (!std::filesystem::is_regular_file(*localPath, error)) {
        return LogoOutcome::LocalMissing;
    }
    const std::uintmax_t size = std::filesystem::file_size(*localPath, error);
    if (error || size > kMaxLogoSize) {
        return LogoOutcome::LocalMissing;
    }
    std::ifstream local(*localPath, std::ios::binary);
    if (!local.is_open()) {
        return LogoOutcome::LocalMissing;
    }
    bytes.assign(std::istreambuf_iterator<char>(local), std::istreambuf_iterator<char>());
    if (local.bad()) {
        return LogoOutcome::LocalMissing;
    }
    return bytes.empty() ? LogoOutcome::Empty : LogoOutcome::Sent;
}

// Sends bytes to unitPath in chunks, recording each request in report.
LogoOutcome SendLogo(CXmit& link, std::span<const uint8_t> bytes, std::u16string_view unitPath,
                     FlowReport& report) {
    if (!report.Take(link, "open the logo file on the unit", link.OpenUnitFile(unitPath))) {
        return LogoOutcome::UnitRefusedOpen;
    }
    std::array<uint8_t, kLogoChunkSize + 1> chunk{};
    chunk[0] = 0x04;
    bool sent = true;
    for (size_t offset = 0; offset < bytes.size() && sent; offset += kLogoChunkSize) {
        const size_t n = std::min(kLogoChunkSize, bytes.size() - offset);
        std::copy_n(bytes.begin() + static_cast<long>(offset), n, chunk.begin() + 1);
        sent = report.Take(link, "write the logo at byte " + std::to_string(offset),
                           link.Transact(static_cast<int>(n + 1), kUnitFile, chunk.data(), 500));
    }
    report.Take(link, "close the logo file on the unit", CloseUnitFile(link));
    return sent ? LogoOutcome::Sent : LogoOutcome::WriteFailed;
}

}  // namespace

LogoOutcome UploadLogo(CXmit& link, const std::optional<std::filesystem::path>& localPath,
                       std::u16string_view unitPath) {
    std::vector<uint8_t> bytes;
    const LogoOutcome local = ReadLocalLogo(localPath, bytes);
    if (local != LogoOutcome::Sent) {
        return local;
    }
    LinkSequence sequence(link);
    FlowReport report;
    return SendLogo(link, bytes, unitPath, report);
}

DefaultStepReport MakeCurrentConfigDefault82(CXmit& link, const std::filesystem::path& appFolder,
                                             std::u16string_view logoName) {
    LinkSequence sequence(link);
    DefaultStepReport report;
    const auto shell = [&](std::u16string_view line) {
        report.steps.Take(link, "shell line \"" + ToUtf8(line) + "\"", link.SendShellLine(line));
    };
    // The logo is checked before anything is sent: one that cannot go leaves the
    // unit's logo as it was, and the rest of the step goes on.
    std::vector<uint8_t> logo;
    report.logo = logoName.empty() ? LogoOutcome::NoLogoChosen
                                   : ReadLocalLogo(LocalLogoPath(appFolder, logoName), logo);
    shell(kCopyToDefault);
    shell(kMountCard);
    if (report.logo == LogoOutcome::Sent) {
        report.logo = SendLogo(link, logo, kUnitLogoPath, report.steps);
    }
    shell(kUnmountCard);
    shell(kSync);
    report.steps.Take(link, "restart (0x20)", link.Transact(0, kRestart82, nullptr, 500));
    return report;
}

std::string DescribeLogoOutcome(LogoOutcome outcome, std::u16string_view logoName) {
    const std::string name = ToUtf8(logoName);
    switch (outcome) {
        case LogoOutcome::Sent:
            return {};
        case LogoOutcome::NoLogoChosen:
            return "Logo not sent: no logo chosen";
        case LogoOutcome::UnitRefusedOpen:
            return "Logo not sent, the unit refused its file: " + name;
        case LogoOutcome::NameRefused:
            return "Logo not sent, not a file name of the logos folder: \"" + name + "\"";
        case LogoOutcome::LocalMissing:
            return "Logo not sent, no such file in logos: " + name;
        case LogoOutcome::Empty:
            return "Logo not sent, its file is empty: " + name;
        case LogoOutcome::WriteFailed:
            return "Logo write error: " + name;
    }
    return {};
}

}  // namespace kq
