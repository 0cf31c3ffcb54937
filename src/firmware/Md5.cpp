/*
 * Computes MD5 digests of byte spans and whole files. DigestStart sets the chaining words and
 * clears the bit count, DigestAdd keeps a partial block in the state's buffer and transforms each
 * full 64-byte block, and DigestFinish pads, appends the length and gives the 16 digest bytes.
 * DigestHex turns them into upper-case text. BytesDigestHex and FileDigestHex drive this sequence
 * in 16384-byte pieces. A state must be started before it is fed, and DigestFinish itself feeds
 * the state, so a finished state needs DigestStart again.
 */
#include "firmware/Md5.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/LocalFile.h"

namespace kq {
namespace {

// Small enough for DigestAdd's 32-bit length, and also the size of each file read.
constexpr size_t kReadPiece = 16384;

inline uint32_t Rotl(uint32_t x, int s) {
    // The steps only pass shifts from 4 to 23, so neither shift here is ever by 32.
    return (x << s) | (x >> (32 - s));
}

// The four auxiliary functions, written so that the compiler can overlap their terms.
inline uint32_t F(uint32_t x, uint32_t y, uint32_t z) {
    // Takes y's bit where x has a 1 and z's bit where x has a 0, the same as (x & y) | (~x & z)
    // without the complement.
    return z ^ (x & (y ^ z));
}
inline uint32_t G(uint32_t x, uint32_t y, uint32_t z) {
    return (x & z) + (y & ~z);  // the two terms never share a bit
}
inline uint32_t H(uint32_t x, uint32_t y, uint32_t z) {
    return x ^ y ^ z;
}
inline uint32_t I(uint32_t x, uint32_t y, uint32_t z) {
    return y ^ (x | ~z);
}

inline uint32_t Word(const uint8_t* p) {
    // Little-endian load; one instruction on little-endian machines.
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Each step adds the round function, the message word and the constant to a, rotates a, then adds
// b; the callers rotate the roles of a, b, c and d so that four steps update each word once.
#define KQ_MD5_STEP(f, a, b, c, d, x, t, s) \
    a += f(b, c, d) + (x) + (t);            \
    a = Rotl(a, s) + b

// Transforms count consecutive 64-byte blocks.
void Transform(Md5Digest& st, const uint8_t* p, size_t count) {
    // Working copies; the state is written back once, after the last block.
    uint32_t a = st.a, b = st.b, c = st.c, d = st.d;
    // A count of 0 leaves the state unchanged, which DigestAdd relies on when fewer than 64 bytes
    // remain.
    for (; count > 0; --count, p += 64) {
        const uint32_t x0 = Word(p), x1 = Word(p + 4), x2 = Word(p + 8), x3 = Word(p + 12),
                       x4 = Word(p + 16), x5 = Word(p + 20), x6 = Word(p + 24), x7 = Word(p + 28),
                       x8 = Word(p + 32), x9 = Word(p + 36), x10 = Word(p + 40), x11 = Word(p + 44),
                       x12 = Word(p + 48), x13 = Word(p + 52), x14 = Word(p + 56),
                       x15 = Word(p + 60);
        // Kept for the feed-forward after the four rounds.
        const uint32_t a0 = a, b0 = b, c0 = c, d0 = d;

        KQ_MD5_STEP(F, a, b, c, d, x0, 0xd76aa478, 7);
        KQ_MD5_STEP(F, d, a, b, c, x1, 0xe8c7b756, 12);
        KQ_MD5_STEP(F, c, d, a, b, x2, 0x242070db, 17);
        KQ_MD5_STEP(F, b, c, d, a, x3, 0xc1bdceee, 22);
        KQ_MD5_STEP(F, a, b, c, d, x4, 0xf57c0faf, 7);
        KQ_MD5_STEP(F, d, a, b, c, x5, 0x4787c62a, 12);
        KQ_MD5_STEP(F, c, d, a, b, x6, 0xa8304613, 17);
        KQ_MD5_STEP(F, b, c, d, a, x7, 0xfd469501, 22);
        KQ_MD5_STEP(F, a, b, c, d, x8, 0x698098d8, 7);
        KQ_MD5_STEP(F, d, a, b, c, x9, 0x8b44f7af, 12);
        KQ_MD5_STEP(F, c, d, a, b, x10, 0xffff5bb1, 17);
        KQ_MD5_STEP(F, b, c, d, a, x11, 0x895cd7be, 22);
        KQ_MD5_STEP(F, a, b, c, d, x12, 0x6b901122, 7);
        KQ_MD5_STEP(F, d, a, b, c, x13, 0xfd987193, 12);
        KQ_MD5_STEP(F, c, d, a, b, x14, 0xa679438e, 17);
        KQ_MD5_STEP(F, b, c, d, a, x15, 0x49b40821, 22);

        // Round two reads the words at (1 + 5i) mod 16: 1, 6, 11, 0, 5 and so on.
        KQ_MD5_STEP(G, a, b, c, d, x1, 0xf61e2562, 5);
        KQ_MD5_STEP(G, d, a, b, c, x6, 0xc040b340, 9);
        KQ_MD5_STEP(G, c, d, a, b, x11, 0x265e5a51, 14);
        KQ_MD5_STEP(G, b, c, d, a, x0, 0xe9b6c7aa, 20);
        KQ_MD5_STEP(G, a, b, c, d, x5, 0xd62f105d, 5);
        KQ_MD5_STEP(G, d, a, b, c, x10, 0x02441453, 9);
        KQ_MD5_STEP(G, c, d, a, b, x15, 0xd8a1e681, 14);
        KQ_MD5_STEP(G, b, c, d, a, x4, 0xe7d3fbc8, 20);
        KQ_MD5_STEP(G, a, b, c, d, x9, 0x21e1cde6, 5);
        KQ_MD5_STEP(G, d, a, b, c, x14, 0xc33707d6, 9);
        KQ_MD5_STEP(G, c, d, a, b, x3, 0xf4d50d87, 14);
        KQ_MD5_STEP(G, b, c, d, a, x8, 0x455a14ed, 20);
        KQ_MD5_STEP(G, a, b, c, d, x13, 0xa9e3e905, 5);
        KQ_MD5_STEP(G, d, a, b, c, x2, 0xfcefa3f8, 9);
        KQ_MD5_STEP(G, c, d, a, b, x7, 0x676f02d9, 14);
        KQ_MD5_STEP(G, b, c, d, a, x12, 0x8d2a4c8a, 20);

        // Round three reads them at (5 + 3i) mod 16: 5, 8, 11, 14, 1 and so on.
        KQ_MD5_STEP(H, a, b, c, d, x5, 0xfffa3942, 4);
        KQ_MD5_STEP(H, d, a, b, c, x8, 0x8771f681, 11);
        KQ_MD5_STEP(H, c, d, a, b, x11, 0x6d9d6122, 16);
        KQ_MD5_STEP(H, b, c, d, a, x14, 0xfde5380c, 23);
        KQ_MD5_STEP(H, a, b, c, d, x1, 0xa4beea44, 4);
        KQ_MD5_STEP(H, d, a, b, c, x4, 0x4bdecfa9, 11);
        KQ_MD5_STEP(H, c, d, a, b, x7, 0xf6bb4b60, 16);
        KQ_MD5_STEP(H, b, c, d, a, x10, 0xbebfbc70, 23);
        KQ_MD5_STEP(H, a, b, c, d, x13, 0x289b7ec6, 4);
        KQ_MD5_STEP(H, d, a, b, c, x0, 0xeaa127fa, 11);
        KQ_MD5_STEP(H, c, d, a, b, x3, 0xd4ef3085, 16);
        KQ_MD5_STEP(H, b, c, d, a, x6, 0x04881d05, 23);
        KQ_MD5_STEP(H, a, b, c, d, x9, 0xd9d4d039, 4);
        KQ_MD5_STEP(H, d, a, b, c, x12, 0xe6db99e5, 11);
        KQ_MD5_STEP(H, c, d, a, b, x15, 0x1fa27cf8, 16);
        KQ_MD5_STEP(H, b, c, d, a, x2, 0xc4ac5665, 23);

        // Round four reads them at 7i mod 16: 0, 7, 14, 5, 12 and so on.
        KQ_MD5_STEP(I, a, b, c, d, x0, 0xf4292244, 6);
        KQ_MD5_STEP(I, d, a, b, c, x7, 0x432aff97, 10);
        KQ_MD5_STEP(I, c, d, a, b, x14, 0xab9423a7, 15);
        KQ_MD5_STEP(I, b, c, d, a, x5, 0xfc93a039, 21);
        KQ_MD5_STEP(I, a, b, c, d, x12, 0x655b59c3, 6);
        KQ_MD5_STEP(I, d, a, b, c, x3, 0x8f0ccc92, 10);
        KQ_MD5_STEP(I, c, d, a, b, x10, 0xffeff47d, 15);
        KQ_MD5_STEP(I, b, c, d, a, x1, 0x85845dd1, 21);
        KQ_MD5_STEP(I, a, b, c, d, x8, 0x6fa87e4f, 6);
        KQ_MD5_STEP(I, d, a, b, c, x15, 0xfe2ce6e0, 10);
        KQ_MD5_STEP(I, c, d, a, b, x6, 0xa3014314, 15);
        KQ_MD5_STEP(I, b, c, d, a, x13, 0x4e0811a1, 21);
        KQ_MD5_STEP(I, a, b, c, d, x4, 0xf7537e82, 6);
        KQ_MD5_STEP(I, d, a, b, c, x11, 0xbd3af235, 10);
        KQ_MD5_STEP(I, c, d, a, b, x2, 0x2ad7d2bb, 15);
        KQ_MD5_STEP(I, b, c, d, a, x9, 0xeb86d391, 21);

        a += a0;
        b += b0;
        c += c0;
        d += d0;
    }
    st.a = a;
    st.b = b;
    st.c = c;
    st.d = d;
}

#undef KQ_MD5_STEP

}  // namespace

// The buffer is not cleared: the byte count of zero already marks it empty.
void DigestStart(Md5Digest& st) {
    st.a = 0x67452301;
    st.b = 0xefcdab89;
    st.c = 0x98badcfe;
    st.d = 0x10325476;
    st.bitsLow = 0;
    st.bitsHigh = 0;
}

void DigestAdd(Md5Digest& st, const uint8_t* bytes, uint32_t length) {
    if (length == 0) {
        return;
    }
    // The bytes waiting in the buffer, taken from the bit count: after 100 bytes bitsLow is 800,
    // 800 >> 3 is 100, and 100 & 63 is 36.
    const uint32_t held = (st.bitsLow >> 3) & 63;
    // The shift drops the top three bits of length; the next line adds them back into bitsHigh as
    // length >> 29, plus one when bitsLow wrapped.
    const uint32_t addedLow = length << 3;
    st.bitsLow += addedLow;
    st.bitsHigh += (length >> 29) + (st.bitsLow < addedLow ? 1u : 0u);
    // Tops up the partial block first: with 36 held and 100 added, 28 bytes complete one block,
    // the 72 left give one more block, and 8 stay buffered.
    if (held != 0) {
        const uint32_t room = 64 - held;
        // Too few to complete the block, so they wait in the buffer.
        if (length < room) {
            std::memcpy(st.buffer.data() + held, bytes, length);
            return;
        }
        std::memcpy(st.buffer.data() + held, bytes, room);
        Transform(st, st.buffer.data(), 1);
        bytes += room;
        length -= room;
    }
    const size_t blocks = length / 64;
    Transform(st, bytes, blocks);
    bytes += blocks * 64;
    // The remainder, under 64 bytes, starts the next partial block.
    std::memcpy(st.buffer.data(), bytes, length % 64);
}

Md5Bytes DigestFinish(Md5Digest& st) {
    // The count is taken before padding, because the padding's own DigestAdd calls raise it.
    uint8_t count[8];
    for (int i = 0; i < 4; ++i) {
        count[i] = static_cast<uint8_t>(st.bitsLow >> (8 * i));
        count[4 + i] = static_cast<uint8_t>(st.bitsHigh >> (8 * i));
    }
    const uint32_t held = (st.bitsLow >> 3) & 63;
    // Only the first byte is set (0x80); the rest are zero.
    static constexpr uint8_t kPadding[64] = {0x80};
    // Brings the total to 56 mod 64, leaving room for the 8 count bytes. With 60 held the pad is
    // 60 bytes (120 total, then 128 with the count); with exactly 56 held it is a full 64, so at
    // least one byte is always added.
    const uint32_t padLength = held < 56 ? 56 - held : 120 - held;
    DigestAdd(st, kPadding, padLength);
    DigestAdd(st, count, 8);
    Md5Bytes out;
    const uint32_t words[4] = {st.a, st.b, st.c, st.d};
    // Each word goes out least significant byte first.
    for (size_t w = 0; w < 4; ++w) {
        for (size_t i = 0; i < 4; ++i) {
            out[w * 4 + i] = static_cast<uint8_t>(words[w] >> (8 * i));
        }
    }
    return out;
}

std::string DigestHex(const Md5Bytes& digest) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text(32, '0');
    // Two characters for each of the 16 bytes fill all 32 places.
    for (size_t i = 0; i < digest.size(); ++i) {
        text[2 * i] = kHex[digest[i] >> 4];
        text[2 * i + 1] = kHex[digest[i] & 15];
    }
    return text;
}

std::string BytesDigestHex(std::span<const uint8_t> bytes) {
    Md5Digest state;
    DigestStart(state);
    // Fed in pieces: DigestAdd takes a 32-bit length.
    for (size_t at = 0; at < bytes.size(); at += kReadPiece) {
        const size_t n = std::min(kReadPiece, bytes.size() - at);
        DigestAdd(state, bytes.data() + at, static_cast<uint32_t>(n));
    }
    return DigestHex(DigestFinish(state));
}

std::string FileDigestHex(const std::filesystem::path& file, std::string* why) {
    ReadableFile in = ReadableFile::Open(file);
    // An empty text never equals a 32-character digest, so a file that cannot be opened fails any
    // comparison.
    if (!in.IsOpen()) {
        if (why) {
            *why = file.string() + " " + in.ErrorText();
        }
        return {};
    }
    Md5Digest state;
    DigestStart(state);
    std::vector<uint8_t> piece(kReadPiece);
    for (;;) {
        // No value means a read error; a count of 0 means the end of the file.
        const std::optional<size_t> got = in.Read(piece);
        if (!got) {
            if (why) {
                *why = "cannot read " + file.string();
            }
            return {};  // a file read only in part has no digest
        }
        if (*got == 0) {
            break;
        }
        DigestAdd(state, piece.data(), static_cast<uint32_t>(*got));
    }
    return DigestHex(DigestFinish(state));
}

}  // namespace kq
