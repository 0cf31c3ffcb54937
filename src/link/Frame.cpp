/*
 * Encodes and decodes the link frame: a start byte, a header whose low bits choose the length
 * form, optional length bytes, the data, and an XOR checksum, with each 0x02 after the start
 * doubled. EncodeFrame drives FrameWriter, which counts bytes past the end of out instead of
 * writing them, so that an overflow shows up as 0 from Finish. FrameParser takes bytes one at a
 * time. Feed undoes the doubling and spots frame starts, Handle advances the header, length, data
 * and checksum states while keeping the running XOR, and AfterLength checks the declared length
 * against the store.
 */
#include "link/Frame.h"

namespace kq {
namespace {

class FrameWriter {
  public:
    explicit FrameWriter(std::span<uint8_t> out) : out_(out) {}

    // The byte is stored only while there is room, but it is always counted, so Finish can tell
    // that the frame overflowed.
    void Raw(uint8_t byte) {
        if (used_ < out_.size()) {
            out_[used_] = byte;
        }
        ++used_;
    }
    // The byte enters the checksum once; its doubled copy is written raw and stays out of the XOR.
    void Stuffed(uint8_t byte) {
        xor_ ^= byte;
        Raw(byte);
        if (byte == kFrameStart) {
            Raw(byte);
        }
    }
    // This is the XOR of the header, the length bytes and the data. The receiver XORs all of these
    // with this byte and expects 0.
    void Checksum() { Stuffed(xor_); }
    size_t Finish() const { return used_ <= out_.size() ? used_ : 0; }

  private:
    std::span<uint8_t> out_;
    size_t used_ = 0;
    uint8_t xor_ = 0;
};

}  // namespace

size_t EncodeFrame(uint8_t code, std::span<const uint8_t> data, std::span<uint8_t> out) {
    const size_t n = data.size();
    // A length above 16 bits cannot be written, and returning 0 reports it the same way as an
    // overflow.
    if (n > 0xFFFF) {
        return 0;
    }
    FrameWriter w(out);
    w.Raw(kFrameStart);
    // Lengths 0..3 go in the header's low two bits. Lengths up to 255 set flag 0x04 and add one
    // byte; longer lengths set 0x08 and add two bytes, high byte first. Example: 300 bytes give
    // code|0x08, then 0x01 and 0x2C.
    if (n <= 3) {
        w.Stuffed(static_cast<uint8_t>(code | n));
    } else if (n <= 255) {
        w.Stuffed(static_cast<uint8_t>(code | 0x04));
        w.Stuffed(static_cast<uint8_t>(n));
    } else {
        w.Stuffed(static_cast<uint8_t>(code | 0x08));
        w.Stuffed(static_cast<uint8_t>(n >> 8));
        w.Stuffed(static_cast<uint8_t>(n & 0xFF));
    }
    for (const uint8_t byte : data) {
        w.Stuffed(byte);
    }
    w.Checksum();
    return w.Finish();
}

FrameParser::FrameParser(std::span<uint8_t> store, HeaderFilter accept)
    : store_(store), accept_(accept) {}

void FrameParser::Reset() {
    state_ = State::Idle;
    pendingStart_ = false;
    xor_ = 0;
}

FrameParser::Result FrameParser::Feed(uint8_t byte) {
    // The previous byte was a 0x02, and this byte decides whether that was a doubled data byte or
    // a frame start.
    if (pendingStart_) {
        if (byte == kFrameStart && state_ == State::Idle) {
            // Outside a frame a doubled 0x02 cannot be data: the first was noise, and this
            // one starts the frame.
            return Result::More;
        }
        pendingStart_ = false;
        // Inside a frame, 0x02 0x02 is one data 0x02 and is handled below. Any other byte after a
        // lone 0x02 abandons the partial frame and is read as a new header.
        if (byte != kFrameStart) {
            state_ = State::Header;  // a single 0x02: what follows is a new frame's header
        }
        return Handle(byte);
    }
    if (byte == kFrameStart) {
        pendingStart_ = true;
        return Result::More;
    }
    return Handle(byte);
}

FrameParser::Result FrameParser::Handle(uint8_t b) {
    // Every byte is XORed in, and the Header case restarts the sum at the header byte, so bytes
    // before the header do not count.
    xor_ ^= b;
    switch (state_) {
        case State::Idle:
            return Result::More;
        case State::Header:
            if (!accept_(b)) {
                state_ = State::Idle;
                return Result::More;
            }
            status_ = static_cast<uint8_t>(b & 0xF0);
            // The encoder leaves the low bits zero whenever it sets 0x04 or 0x08, so adding the
            // length bytes to them gives the declared length.
            length_ = b & 3;
            index_ = 0;
            xor_ = b;
            if (b & 0x08) {
                state_ = State::LengthHigh;
                return Result::More;
            }
            if (b & 0x04) {
                state_ = State::LengthLow;
                return Result::More;
            }
            return AfterLength();
        case State::LengthHigh:
            length_ += b * 256;
            state_ = State::LengthLow;
            return Result::More;
        case State::LengthLow:
            length_ += b;
            return AfterLength();
        case State::Data:
            store_[static_cast<size_t>(index_++)] = b;
            // length_ is at least 1 here, because a zero length goes straight to Checksum.
            if (index_ == length_) {
                state_ = State::Checksum;
            }
            return Result::More;
        case State::Checksum:
            state_ = State::Idle;
            // The checksum byte was already XORed in at the top, so a matching checksum leaves 0.
            return xor_ == 0 ? Result::Good : Result::Bad;
    }
    return Result::More;
}

FrameParser::Result FrameParser::AfterLength() {
    // This check runs before any data byte arrives, so the Data case never indexes past store_.
    if (static_cast<size_t>(length_) > store_.size()) {
        state_ = State::Idle;  // more than the store holds: refuse rather than overrun
        return Result::Bad;
    }
    state_ = length_ == 0 ? State::Checksum : State::Data;
    return Result::More;
}

bool IsReplyHeader(uint8_t header) {
    const uint8_t status = header & 0xF0;
    return status == kStatusAccepted || status == kStatusRefused;
}

bool IsRequestHeader(uint8_t header) {
    // Status nibble 0 is neither a reply nor a command.
    return !IsReplyHeader(header) && (header & 0xF0) != 0;
}

}  // namespace kq
