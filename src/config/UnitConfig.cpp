#include "config/UnitConfig.h"

#include <algorithm>
#include <array>
#include <fstream>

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

bool CloseUnitFile(CXmit& link) {
    const uint8_t data[1] = {kCloseFile};
    return link.Transact(1, kUnitFile, data, 5000);
}

}  // namespace

std::optional<std::vector<uint8_t>> ReadUnitConfigBlock(CXmit& link) {
    bool received = false;
    if (link.ModelCode == kModel82) {
        received = link.Transact(0, kReadConfig82, nullptr, 500);
    } else {
        link.OpenBlockForReading(kCurrentConfigBlock);
        received = link.ReadBlockData(kConfigReadSize);
    }
    if (!received) {
        return std::nullopt;
    }
    const size_t length = std::min(static_cast<size_t>(link.ReplyLength), kConfigBlockSize);
    return std::vector<uint8_t>(link.ReplyData.begin(),
                                link.ReplyData.begin() + static_cast<long>(length));
}

DecodeOutcome DecodeUnitConfig(CXmit& link, std::span<const uint8_t> block, ConfigRecord& rec) {
    const DecodeOutcome outcome = DecodeConfigBlock(block, link.ModelCode, rec);
    if (outcome == DecodeOutcome::Model78) {
        link.CloseBlock();
    }
    return outcome;
}

void WriteUnitConfigBlock(CXmit& link, std::span<const uint8_t> block, ConfigTarget target) {
    if (link.ModelCode == kModel82) {
        if (target == ConfigTarget::Current) {
            link.Transact(static_cast<int>(block.size()), kWriteConfig82, block.data(), 500);
        }
        return;
    }
    link.OpenBlockForWriting(target == ConfigTarget::Current ? kCurrentConfigBlock
                                                             : kDefaultConfigBlock);
    link.WriteBlockData(static_cast<uint16_t>(block.size()), block.data());
    link.CloseBlock();
    link.Transact(0, kAfterBlockWrite, nullptr, 500);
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

LogoOutcome UploadLogo(CXmit& link, const std::optional<std::filesystem::path>& localPath,
                       std::u16string_view unitPath) {
    if (!link.OpenUnitFile(unitPath)) {
        return LogoOutcome::UnitRefusedOpen;
    }
    if (!localPath) {
        CloseUnitFile(link);
        return LogoOutcome::NameRefused;
    }
    std::error_code error;
    std::ifstream local;
    if (std::filesystem::is_regular_file(*localPath, error)) {
        local.open(*localPath, std::ios::binary);
    }
    if (!local.is_open()) {
        CloseUnitFile(link);  // nothing to send: do not leave the unit's file open
        return LogoOutcome::LocalMissing;
    }
    std::array<uint8_t, kLogoChunkSize + 1> chunk{};
    chunk[0] = 0x04;
    local.read(reinterpret_cast<char*>(chunk.data() + 1), kLogoChunkSize);
    auto got = static_cast<size_t>(local.gcount());
    if (got == 0) {
        return LogoOutcome::Empty;  // the unit's file stays open, as it always has
    }
    bool sent = true;
    while (got > 0 && sent) {
        sent = link.Transact(static_cast<int>(got + 1), kUnitFile, chunk.data(), 500);
        local.read(reinterpret_cast<char*>(chunk.data() + 1), kLogoChunkSize);
        got = static_cast<size_t>(local.gcount());
    }
    CloseUnitFile(link);
    return sent ? LogoOutcome::Sent : LogoOutcome::WriteFailed;
}

DefaultStepReport MakeCurrentConfigDefault82(CXmit& link, const std::filesystem::path& appFolder,
                                             std::u16string_view logoName) {
    DefaultStepReport report;
    link.SendShellLine(kCopyToDefault);
    link.SendShellLine(kMountCard);
    report.logo = UploadLogo(link, LocalLogoPath(appFolder, logoName), kUnitLogoPath);
    link.SendShellLine(kUnmountCard);
    link.SendShellLine(kSync);
    link.Transact(0, kRestart82, nullptr, 500);
    return report;
}

std::string DescribeLogoOutcome(LogoOutcome outcome, std::u16string_view logoName) {
    const std::string name = ToUtf8(logoName);
    switch (outcome) {
        case LogoOutcome::Sent:
            return {};
        case LogoOutcome::UnitRefusedOpen:
            return "Logo not sent, the unit refused its file: " + name;
        case LogoOutcome::NameRefused:
            return "Logo name refused: \"" + name + "\"";
        case LogoOutcome::LocalMissing:
            return "Logo not found in logos: " + name;
        case LogoOutcome::Empty:
            return "Logo file is empty: " + name;
        case LogoOutcome::WriteFailed:
            return "Logo write error: " + name;
    }
    return {};
}

}  // namespace kq
