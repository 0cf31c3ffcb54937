/*
 * Implements the simulated unit. Receive feeds each byte through the frame parser, records every
 * whole request, applies the configured faults, and dispatches the rest by command code to
 * handlers for identification, restart, configuration, shell, files, storage blocks and the image
 * loader; each reply is then framed back. Model 0x82 keeps its configuration in configBlock and
 * its files in fileSystem. Other models keep numbered storage blocks, where blocks 590, 595 and
 * 600 remember their prior content until a 0xB0, so that a restart or power cycle can roll them
 * back. With a clock, a restart opens a boot window in which requests are recorded but go
 * unanswered, and on model 0x82 it boots the last committed image when its header is valid.
 */
#include "SimUnit.h"

#include <algorithm>

#include "FactoryConfig.h"
#include "SimFirmware.h"

namespace kq::sim {
namespace {

// Reads a little-endian 16-bit value; every caller checks the size first. A request {0x01, 0x4E,
// 0x02} opens block 0x024E, that is 590.
uint16_t Le16(std::span<const uint8_t> d, size_t at) {
    return static_cast<uint16_t>(d[at] | (d[at + 1] << 8));
}

}  // namespace

bool NeedsCommit(uint16_t number) {
    return number == kConfigBlockNumber || number == kDefaultBlockNumber ||
           number == kIqBlockNumber;
}

// The parser writes each request's data into store_. The factory configuration passes through
// SetConfiguration, so it lands in configBlock or in block 590 depending on the model.
SimUnit::SimUnit(SimIdentity id)
    : identity(id), store_(kLinkBufferSize), parser_(store_, IsRequestHeader) {
    SetConfiguration(FactoryBlock(identity.model));
    // Every model other than 0x82 starts with the factory modules and the IQ table.
    if (identity.model != 0x82) {
        InstallFactoryModules(blocks);
        blocks[kIqBlockNumber] = FactoryIqBlock();
    }
}

std::vector<uint8_t> SimUnit::Configuration() const {
    if (identity.model == 0x82) {
        return configBlock;
    }
    // On the block models this is block 590 as reads see it, including a write not yet committed.
    const auto it = blocks.find(kConfigBlockNumber);
    return it == blocks.end() ? std::vector<uint8_t>{} : it->second;
}

void SimUnit::SetConfiguration(std::vector<uint8_t> block) {
    if (identity.model == 0x82) {
        configBlock = std::move(block);
    } else {
        blocks[kConfigBlockNumber] = std::move(block);
    }
}

std::vector<uint8_t> SimUnit::DefaultConfiguration() const {
    if (identity.model == 0x82) {
        // On model 0x82 the default is a file in the unit's file system, absent until written.
        const auto* file = fileSystem.Find(kDefaultConfigPath);
        return file ? *file : std::vector<uint8_t>{};
    }
    const auto it = blocks.find(kDefaultBlockNumber);
    return it == blocks.end() ? std::vector<uint8_t>{} : it->second;
}

void SimUnit::Event(const std::string& text) const {
    if (onEvent)
        onEvent(text);
}

bool SimUnit::Booting() const {
    // Without a clock the unit never boots. bootedAt_ starts at 0, so there is no boot window
    // before the first restart.
    return clock != nullptr && clock->NowMs() < bootedAt_;
}

void SimUnit::FrontPanelChange(std::vector<uint8_t> block) {
    SetConfiguration(std::move(block));
    // The next Identify reports status 2 once, then resets it to 0.
    identity.status = 2;
    if (onStoredChange) {
        onStoredChange();
    }
}

void SimUnit::ClearRecords() {
    requests_.clear();
    raw_.clear();
}

std::vector<uint8_t> SimUnit::Receive(std::span<const uint8_t> bytes) {
    std::vector<uint8_t> out;
    // raw_ keeps every byte, including those of damaged frames.
    raw_.insert(raw_.end(), bytes.begin(), bytes.end());
    for (const uint8_t b : bytes) {
        // The parser keeps partial frames across calls. A request split over several Receive calls
        // is still understood, and several requests in one call produce their replies back to
        // back.
        const auto result = parser_.Feed(b);
        if (result != FrameParser::Result::Good) {
            continue;  // a damaged request goes unanswered, as on the real line
        }
        // The data is copied out before later bytes can overwrite store_.
        SimRequest request{parser_.Status(), {store_.begin(), store_.begin() + parser_.Length()}};
        requests_.push_back(request);
        // Silenced requests are still recorded and shown to the observer with no verdict, but they
        // do not count toward answered_. With answerLimit 2, the first two are answered and every
        // later one is not.
        if (faults.silent || Booting() ||
            (faults.answerLimit >= 0 && answered_ >= faults.answerLimit)) {
            if (observer) {
                observer(request, std::nullopt);
            }
            continue;
        }
        ++answered_;
        std::optional<Reply> reply;
        // This index is 1-based and counts every request received, answered or not, because this
        // request has already been pushed.
        const int index = static_cast<int>(requests_.size());
        // Refusal is checked before ignoring, so a request in both sets is refused.
        if (faults.refuseAll || faults.refused.count(request.command) ||
            faults.refusedRequests.count(index)) {
            reply = Refuse();
        } else if (faults.ignored.count(request.command) || faults.ignoredRequests.count(index)) {
            reply = Reply{};  // acknowledged, not done
        } else {
            reply = Dispatch(request);
        }
        if (observer) {
            observer(request, reply ? std::optional<bool>(reply->accepted) : std::nullopt);
        }
        if (reply) {
            const auto frame = Frame(*reply);
            out.insert(out.end(), frame.begin(), frame.end());
        }
    }
    return out;
}

std::vector<uint8_t> SimUnit::Frame(const Reply& reply) const {
    // answered_ already counts this reply, so damagedReplies {1} damages the first answered reply.
    const bool damage = faults.badChecksum || faults.damagedReplies.count(answered_) != 0;
    std::vector<uint8_t> frame(faults.noise);
    std::vector<uint8_t> buffer(kLinkBufferSize * 2 + 8);
    const size_t n =
        EncodeFrame(reply.accepted ? kStatusAccepted : kStatusRefused, reply.data, buffer);
    // When EncodeFrame writes nothing, only the noise bytes go out.
    if (n == 0) {
        return frame;
    }
    size_t length = n;
    if (damage) {
        // The checksum is the last byte, doubled when it is 0x02; replace it by one that is not.
        const uint8_t sum = buffer[n - 1];
        if (sum == kFrameStart) {
            // A checksum of 0x02 ends the frame doubled; dropping one copy leaves a single damaged
            // byte. Example: sum 0x02 gives length n-1 and a last byte of 0x82. Sum 0x82 would
            // flip to 0x02, the frame start, so it becomes 0x82^0x40 = 0xC2 instead.
            --length;
        }
        const uint8_t bad = static_cast<uint8_t>(sum ^ 0x80);
        buffer[length - 1] = bad == kFrameStart ? static_cast<uint8_t>(sum ^ 0x40) : bad;
    }
    frame.insert(frame.end(), buffer.begin(), buffer.begin() + static_cast<long>(length));
    return frame;
}

std::optional<SimUnit::Reply> SimUnit::Dispatch(const SimRequest& r) {
    // 0x10 works on both models; 0x20, 0x50, 0x70, 0x80 and 0xA0 only on 0x82; 0xB0 and 0xD0 only
    // on the others. 0xC0 is the image loader on 0x82 and the storage blocks elsewhere.
    const bool is82 = identity.model == 0x82;
    const std::span<const uint8_t> data(r.data);
    switch (r.command) {
        case 0x10:
            return Identify();
        case 0x20:
            if (!is82)
                return Refuse();
            return Restart();
        case 0x50:
            if (!is82)
                return Refuse();
            // 0x50 replaces the configuration with the request data whole, with no check of its
            // length.
            configBlock = r.data;
            if (onStoredChange)
                onStoredChange();
            return Reply{};
        case 0x70:
            if (!is82)
                return Refuse();
            return Reply{true, configBlock};
        case 0x80:
            if (!is82)
                return Refuse();
            return Shell(data);
        case 0xA0:
            if (!is82)
                return Refuse();
            return FileCommand(data);
        case 0xB0:
            if (is82)
                return Refuse();
            return Commit();
        case 0xC0:
            return is82 ? ImageLoader(data) : StorageBlock(data);
        case 0xD0:
            if (is82)
                return Refuse();
            return Restart();
        default:
            return Refuse();
    }
}

SimUnit::Reply SimUnit::Identify() {
    Reply reply{true, {identity.model, identity.software, identity.status}};
    if (identity.reportsHardware) {
        reply.data.push_back(identity.hardware);
    }
    identity.status = 0;  // a change is reported once
    return reply;
}

SimUnit::Reply SimUnit::Shell(std::span<const uint8_t> d) {
    // A shell line must end with a zero byte, which is stripped before the line is run.
    if (d.empty() || d.back() != 0)
        return Refuse();
    const std::string line(d.begin(), d.end() - 1);
    // The line is recorded before the fault check, so refused lines also appear in shellLines.
    shellLines.push_back(line);
    // The first word runs up to the first space, or is the whole line when there is none.
    if (faults.refusedShell.count(line.substr(0, line.find(' ')))) {
        Event("shell: " + line + ": refused");
        return Refuse();
    }
    std::string error;
    if (!fileSystem.Run(line, error)) {
        Event("shell: " + error);
        return Refuse();
    }
    // Any line that mentions the default configuration path counts as a stored change.
    if (line.find(kDefaultConfigPath) != std::string::npos && onStoredChange)
        onStoredChange();
    return Reply{};
}

SimUnit::Reply SimUnit::Restart() {
    ++restarts;
    fileSystem.Reboot();
    access_ = Access::None;
    loadingImage_ = false;
    // These events must come before PowerCycle, which rolls the blocks back and clears
    // uncommitted_.
    for (const auto& [number, before] : uncommitted_) {
        Event("block " + std::to_string(number) + ": its uncommitted write is lost at the restart");
    }
    PowerCycle();
    if (clock != nullptr) {
        // A negative silence is treated as 0.
        bootedAt_ = clock->NowMs() + static_cast<uint64_t>(std::max(restartSilenceMs, 0));
        Event("restarting: silent for " + std::to_string(restartSilenceMs) + " ms");
    } else {
        Event("restarted");
    }
    // Only the first restart after a commit boots the image. The pending flag is cleared even when
    // the header is bad, so later restarts do not try again.
    if (identity.model == 0x82 && imagePending_) {
        imagePending_ = false;
        // The loader boots what was committed last; an image it cannot read changes nothing.
        if (const auto version = ImageVersion(committedImage)) {
            identity.software = *version;
            installedImage = *version;
            Event("booting the new image: S" + std::to_string(*version / 10) + "." +
                  std::to_string(*version % 10));
            if (onStoredChange)
                onStoredChange();
        } else {
            Event("the committed image has no valid header: it keeps its software");
        }
    }
    return Reply{};
}

SimUnit::Reply SimUnit::Commit() {
    ++blockCommits;
    // Clearing uncommitted_ makes the current blocks permanent. blockCommits counts every 0xB0,
    // but onStoredChange fires only when something was pending.
    for (const auto& [number, before] : uncommitted_) {
        Event("block " + std::to_string(number) + " committed");
    }
    const bool any = !uncommitted_.empty();
    uncommitted_.clear();
    if (any && onStoredChange)
        onStoredChange();
    return Reply{};
}

bool SimUnit::RefuseThisWrite() {
    // The count rises on every data write that reaches here, refused or not: {3} refuses the third
    // such write over the unit's life, across blocks and files alike.
    return faults.refusedWrites.count(++dataWrites_) != 0;
}

std::map<uint16_t, std::vector<uint8_t>> SimUnit::CommittedBlocks() const {
    // Each uncommitted block gets back its earlier content; one that did not exist before the
    // write is erased.
    std::map<uint16_t, std::vector<uint8_t>> kept = blocks;
    for (const auto& [number, before] : uncommitted_) {
        if (before) {
            kept[number] = *before;
        } else {
            kept.erase(number);
        }
    }
    return kept;
}

void SimUnit::PowerCycle() {
    blocks = CommittedBlocks();
    uncommitted_.clear();
    access_ = Access::None;
    fileSystem.Reboot();
}

SimUnit::Reply SimUnit::FileCommand(std::span<const uint8_t> d) {
    if (d.empty())
        return Refuse();
    switch (d[0]) {
        case 0x00:
            if (d.size() < 2 || d.back() != 0)
                return Refuse();
            // The path is the bytes between the sub-command byte and the trailing zero.
            return fileSystem.Open(std::string(d.begin() + 1, d.end() - 1)) ? Reply{} : Refuse();
        case 0x04:
            if (RefuseThisWrite())
                return Refuse();
            return fileSystem.Append(d.subspan(1)) ? Reply{} : Refuse();
        case 0x02: {
            if (!fileSystem.FileOpen())
                return Refuse();
            // The path is taken before Close ends the open file.
            const std::string path = *fileSystem.OpenPath();
            fileSystem.Close();
            const auto* file = fileSystem.Find(path);
            Event("file " + path + " written: " + std::to_string(file ? file->size() : 0) +
                  " bytes");
            if (onStoredChange)
                onStoredChange();
            return Reply{};
        }
        default:
            return Refuse();
    }
}

SimUnit::Reply SimUnit::StorageBlock(std::span<const uint8_t> d) {
    if (d.empty())
        return Refuse();
    switch (d[0]) {
        case 0x00:  // open for writing
            // Opening for writing does not need the block to exist; closing creates it.
            if (d.size() != 3)
                return Refuse();
            access_ = Access::Writing;
            openBlock_ = Le16(d, 1);
            writeBuffer_.clear();
            return Reply{};
        case 0x01:  // open for reading
            // Reading needs an existing block.
            if (d.size() != 3 || !blocks.count(Le16(d, 1)))
                return Refuse();
            access_ = Access::Reading;
            openBlock_ = Le16(d, 1);
            readPos_ = 0;
            return Reply{};
        case 0x02:  // close; a written block takes effect now, until a restart when uncommitted
            // A read-only block accepts its writes into writeBuffer_ but discards them here, with
            // no stored change. Closing a block opened for reading, or with nothing open, only
            // acknowledges.
            if (access_ == Access::Writing && !faults.readOnlyBlocks.count(openBlock_)) {
                if (NeedsCommit(openBlock_)) {
                    // Only the first uncommitted write records the previous content, so after two
                    // uncommitted writes a restart still goes back to the committed content.
                    if (!uncommitted_.count(openBlock_)) {
                        const auto it = blocks.find(openBlock_);
                        uncommitted_[openBlock_] =
                            it == blocks.end() ? std::nullopt : std::optional(it->second);
                    }
                    Event("block " + std::to_string(openBlock_) + " written (" +
                          std::to_string(writeBuffer_.size()) +
                          " bytes), not committed: lost at the next restart unless 0xB0 follows");
                }
                // Blocks that need no commit take the write for good here.
                blocks[openBlock_] = writeBuffer_;
                if (onStoredChange)
                    onStoredChange();
            }
            access_ = Access::None;
            return Reply{};
        case 0x03: {  // read the next count bytes
            if (d.size() != 3 || access_ != Access::Reading)
                return Refuse();
            const auto& block = blocks[openBlock_];
            // The count is clamped to what remains. With a 10-byte block and readPos_ 8, asking
            // for 5 returns 2 bytes, and later reads return 0. The extra zero bytes added below do
            // not move readPos_.
            const size_t n = std::min<size_t>(Le16(d, 1), block.size() - readPos_);
            Reply reply{true,
                        {block.begin() + static_cast<long>(readPos_),
                         block.begin() + static_cast<long>(readPos_ + n)}};
            readPos_ += n;
            reply.data.resize(reply.data.size() + static_cast<size_t>(faults.extraReadBytes));
            return reply;
        }
        case 0x04:
            // Access is checked first, so a write with no block open is refused without counting
            // toward refusedWrites.
            if (access_ != Access::Writing || RefuseThisWrite())
                return Refuse();
            writeBuffer_.insert(writeBuffer_.end(), d.begin() + 1, d.end());
            return Reply{};
        default:
            return Refuse();
    }
}

SimUnit::Reply SimUnit::ImageLoader(std::span<const uint8_t> d) {
    if (d.empty())
        return Refuse();
    switch (d[0]) {
        case 0x00:
            // A new load discards any partial image; committedImage is left untouched.
            loadingImage_ = true;
            image_.clear();
            return Reply{};
        case 0x01: {
            if (!loadingImage_ || d.size() < 4)
                return Refuse();
            // Bytes 1..3 hold a 24-bit big-endian address, and the payload starts at byte 4.
            // Example: 01 00 01 00 followed by 4 bytes writes addresses 256..259, grows image_ to
            // 260 and zero-fills the gap, so chunks may arrive in any order.
            const size_t address = static_cast<size_t>(d[1] << 16 | d[2] << 8 | d[3]);
            if (image_.size() < address + d.size() - 4) {
                image_.resize(address + d.size() - 4);
            }
            std::copy(d.begin() + 4, d.end(), image_.begin() + static_cast<long>(address));
            return Reply{};
        }
        case 0x02:
            if (!loadingImage_)
                return Refuse();
            loadingImage_ = false;
            // The committed copy takes effect only at the next restart.
            committedImage = image_;
            imagePending_ = true;
            Event("image committed: " + std::to_string(image_.size()) + " bytes");
            return Reply{};
        default:
            return Refuse();
    }
}

}  // namespace kq::sim
