#include "config/UnitConfig.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <functional>
#include <iterator>

#include "config/Repeats.h"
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

// Two reads that agree, with room for damaged ones between them.
constexpr int kMaxConfigReads = 6;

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

// One read of a configuration block, as the unit's reply holds it: the current one
// (0x70 on model 0x82), else storage block number; std::nullopt with the failure in
// outcome.
std::optional<std::vector<uint8_t>> ReadOnce(CXmit& link, uint16_t number,
                                             ConfigReadOutcome& outcome) {
    const bool stored = link.ModelCode != kModel82 || number != kCurrentConfigBlock;
    bool received = false;
    if (!stored) {
        received = link.Transact(0, kReadConfig82, nullptr, 500);
    } else {
        link.OpenBlockForReading(number);
        received = link.ReadBlockData(kConfigReadSize);
    }
    std::optional<std::vector<uint8_t>> block;
    if (received) {
        const size_t length = std::min(static_cast<size_t>(link.ReplyLength), kConfigBlockSize);
        block.emplace(link.ReplyData.begin(), link.ReplyData.begin() + static_cast<long>(length));
    } else {
        outcome = FailedRead(link);
    }
    if (stored) {
        link.CloseBlock();  // also after a failed read: the open block must not stay open
    }
    return block;
}

}  // namespace

ConfigReadResult ReadUnitConfigBlock(CXmit& link) {
    return ReadStoredConfigBlock(link, kCurrentConfigBlock);
}

ConfigReadResult ReadStoredConfigBlock(CXmit& link, uint16_t number) {
    LinkSequence sequence(link);
    std::optional<std::vector<uint8_t>> previous;             // the last read, when complete
    ConfigReadOutcome problem = ConfigReadOutcome::Unsteady;  // why nothing was taken yet
    bool lastFailed = false;  // the read before this one came back damaged or short
    for (int read = 0; read < kMaxConfigReads; ++read) {
        ConfigReadOutcome failure = ConfigReadOutcome::Unanswered;
        std::optional<std::vector<uint8_t>> block = ReadOnce(link, number, failure);
        if (block && ConfigBlockComplete(*block, link.ModelCode)) {
            if (previous && *previous == *block) {
                return {ConfigReadOutcome::Read, std::move(*block)};
            }
            problem = previous ? ConfigReadOutcome::Unsteady : problem;
            previous = std::move(block);
            lastFailed = false;
            continue;
        }
        // A damaged or short reply may be noise on the line: the read goes once more.
        // A refusal or silence ends it, and so does a second damaged read in a row.
        previous.reset();
        problem = block ? ConfigReadOutcome::Incomplete : failure;
        const bool noise =
            problem == ConfigReadOutcome::Damaged || problem == ConfigReadOutcome::Incomplete;
        if (!noise || lastFailed) {
            break;
        }
        lastFailed = true;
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

CurrentWriteReport WriteCurrentConfig(CXmit& link, std::span<const uint8_t> block) {
    LinkSequence sequence(link);
    CurrentWriteReport report;
    if (link.ModelCode != kModel82) {
        report.blockOutcome = WriteDataBlock(link, kCurrentConfigBlock, block, report.steps);
        return report;
    }
    const bool written = TakeRepeating(link, report.steps, "configuration write (0x50)", [&] {
        return link.Transact(static_cast<int>(block.size()), kWriteConfig82, block.data(), 500);
    });
    report.blockOutcome = written ? BlockWriteOutcome::Committed : BlockWriteOutcome::NotOpened;
    return report;
}

bool BlockHolds(std::span<const uint8_t> read, std::span<const uint8_t> written) {
    return read.size() >= written.size() &&
           std::equal(written.begin(), written.end(), read.begin());
}

std::optional<std::vector<uint8_t>> ReadDefaultBlock78(CXmit& link, FlowReport& report) {
    LinkSequence sequence(link);
    const std::string name = "block " + std::to_string(kDefaultConfigBlock);
    for (int attempt = 0;; ++attempt) {
        const SequenceRun run(link, report, attempt);
        if (!run.Take("open " + name + " for reading",
                      link.OpenBlockForReading(kDefaultConfigBlock))) {
            if (run.StartAgain()) {
                continue;
            }
            return std::nullopt;
        }
        const bool read = run.Take("read " + name, link.ReadBlockData(kConfigReadSize));
        std::optional<std::vector<uint8_t>> bytes;
        if (read) {
            bytes.emplace(link.ReplyData.begin(),
                          link.ReplyData.begin() + static_cast<long>(link.ReplyLength));
        }
        const bool again = !read && run.StartAgain();
        const bool lost = sequence.Lost();
        if (!lost) {
            run.Take("close " + name, link.CloseBlock());  // also after a failed read
        }
        if (again && !lost) {
            continue;
        }
        return bytes;
    }
}

Default78Report MakeDefault78(CXmit& link, std::span<const uint8_t> block) {
    LinkSequence sequence(link);
    Default78Report report;
    for (int attempt = 0;; ++attempt) {
        FlowReport steps;
        report.write = WriteDataBlock(link, kDefaultConfigBlock, block, steps);
        if (sequence.Lost() || report.write == BlockWriteOutcome::NotOpened) {
            report.steps.Merge(steps);
            return report;  // nothing was written, or nothing more can be sent
        }
        // Read back also after a failed write: what the block holds then is told.
        const auto readBack = ReadDefaultBlock78(link, steps);
        report.steps.Merge(steps);
        report.readsBack.reset();
        if (readBack) {
            report.readsBack = BlockHolds(*readBack, block);
        }
        // Taken, but read back otherwise: the block goes once more from its open.
        const bool again = report.write == BlockWriteOutcome::Committed &&
                           report.readsBack == false && attempt == 0 && !sequence.Lost();
        if (!again) {
            return report;
        }
    }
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

// Sends bytes to unitPath in chunks, then closes the file, recording each request in
// report. The unit takes the file's content at the close: after a chunk that was not
// accepted no close goes, and the file keeps what it held. A damaged reply starts the
// file again from its open, once. A close whose reply came back damaged may have been
// taken: the file may hold the new content whatever follows it.
LogoOutcome SendLogo(CXmit& link, std::span<const uint8_t> bytes, std::u16string_view unitPath,
                     FlowReport& report) {
    const std::string open = "open the logo file on the unit",
                      close = "close the logo file on the unit";
    std::array<uint8_t, kLogoChunkSize + 1> chunk{};
    chunk[0] = 0x04;
    bool closeMayHaveTaken = false;
    const auto failed = [&](LogoOutcome refused) {
        return UnitSilent(link)    ? LogoOutcome::UnitSilent
               : closeMayHaveTaken ? LogoOutcome::Unconfirmed
                                   : refused;
    };
    for (int attempt = 0;; ++attempt) {
        const SequenceRun run(link, report, attempt);
        if (!run.Take(open, link.OpenUnitFile(unitPath))) {
            if (run.StartAgain()) {
                continue;
            }
            return failed(LogoOutcome::UnitRefusedOpen);
        }
        bool sent = true;
        for (size_t offset = 0; offset < bytes.size() && sent; offset += kLogoChunkSize) {
            const size_t n = std::min(kLogoChunkSize, bytes.size() - offset);
            std::copy_n(bytes.begin() + static_cast<long>(offset), n, chunk.begin() + 1);
            sent = run.Take("write the logo at byte " + std::to_string(offset),
                            link.Transact(static_cast<int>(n + 1), kUnitFile, chunk.data(), 500));
        }
        if (sent) {
            sent = run.Take(close, CloseUnitFile(link));
            closeMayHaveTaken = closeMayHaveTaken || ReplyDamaged(link);
        }
        if (sent) {
            return LogoOutcome::Sent;
        }
        if (run.StartAgain()) {
            continue;  // the open starts the file afresh
        }
        return failed(LogoOutcome::WriteFailed);
    }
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
    FlowReport& steps = report.steps;
    const auto shell = [&](std::u16string_view line, bool repeatable) {
        const std::string what = "shell line \"" + ToUtf8(line) + "\"";
        const auto send = [&] { return link.SendShellLine(line); };
        return repeatable ? TakeRepeating(link, steps, what, send) : steps.Take(link, what, send());
    };
    // The logo is checked before anything is sent: one that cannot go leaves the
    // unit's logo as it was, and the rest of the step goes on.
    std::vector<uint8_t> logo;
    const LogoOutcome local = logoName.empty()
                                  ? LogoOutcome::NoLogoChosen
                                  : ReadLocalLogo(LocalLogoPath(appFolder, logoName), logo);
    report.copied = shell(kCopyToDefault, true);
    if (!report.copied) {
        return report;  // the default stays as it was, and so does its logo
    }
    const bool mounted = shell(kMountCard, false);
    const bool mayBeMounted = mounted || ReplyDamaged(link);
    report.logo = local;
    if (local == LogoOutcome::Sent) {
        report.logo =
            mounted ? SendLogo(link, logo, kUnitLogoPath, steps)
                    : (sequence.Lost() ? LogoOutcome::UnitSilent : LogoOutcome::CardNotMounted);
    }
    if (mayBeMounted) {
        shell(kUnmountCard, false);
    }
    shell(kSync, true);
    if (sequence.Lost()) {
        return report;
    }
    const bool restarted =
        steps.Take(link, "restart (0x20)", link.Transact(0, kRestart82, nullptr, 500));
    switch (link.LastStep()) {
        case StepOutcome::Refused:
            report.restart = RestartOutcome::Refused;
            break;
        case StepOutcome::Damaged:
            report.restart = RestartOutcome::MaybeTaken;
            break;
        case StepOutcome::Unanswered:
            report.restart = RestartOutcome::Unanswered;
            break;
        default:
            report.restart = restarted ? RestartOutcome::Taken : RestartOutcome::NotSent;
            break;
    }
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
            return "Logo not sent, the unit refused to open its file: " + name;
        case LogoOutcome::NameRefused:
            return "Logo not sent, not a file name of the logos folder: \"" + name + "\"";
        case LogoOutcome::LocalMissing:
            return "Logo not sent, no such file in logos: " + name;
        case LogoOutcome::Empty:
            return "Logo not sent, its file is empty: " + name;
        case LogoOutcome::WriteFailed:
            return "Logo write error, the card keeps its old logo: " + name;
        case LogoOutcome::NotTried:
            return "Logo not sent: the default step ended before it: " + name;
        case LogoOutcome::CardNotMounted:
            return "Logo not sent, the card did not mount: " + name;
        case LogoOutcome::UnitSilent:
            return "Logo not sent whole, the unit stopped answering: " + name;
        case LogoOutcome::Unconfirmed:
            return "Logo not confirmed, the reply to the close of its file came back damaged: " +
                   name;
    }
    return {};
}

}  // namespace kq
