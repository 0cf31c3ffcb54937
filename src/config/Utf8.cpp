/*
 * Converts between UTF-16 and UTF-8 one code point at a time: each direction decodes into a
 * char32_t and hands it to the matching Append. Anything that does not form a valid code point
 * becomes U+FFFD.
 */
#include "config/Utf8.h"

namespace kq {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Encodes c in one to four bytes by its range; U+20AC gives E2 82 AC.
void Append(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Code points above U+FFFF become a surrogate pair: U+1F600 gives D83D DE00.
void Append(std::u16string& out, char32_t c) {
    if (c < 0x10000) {
        out += static_cast<char16_t>(c);
    } else {
        c -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (c >> 10));
        out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    }
}

}  // namespace

std::string ToUtf8(std::u16string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const char32_t c = text[i];
        // A high surrogate joins only a low one right after it, and i then skips that low one.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            Append(out, 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00));
        } else if (c >= 0xD800 && c < 0xE000) {
            Append(out, kReplacement);
        } else {
            Append(out, c);
        }
    }
    return out;
}

std::u16string FromUtf8(std::string_view text) {
    std::u16string out;
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // A continuation byte, or a lead of F8 or above, gives 0.
        const size_t length = lead < 0x80         ? 1
                              : (lead >> 5) == 6  ? 2
                              : (lead >> 4) == 14 ? 3
                              : (lead >> 3) == 30 ? 4
                                                  : 0;
        if (length == 0 || i + length > text.size()) {
            Append(out, kReplacement);
            ++i;
            continue;
        }
        // The mask keeps the lead's payload bits: 0x1F, 0x0F or 0x07 for two, three or four bytes.
        char32_t c = length == 1 ? lead : lead & (0x7F >> length);
        bool good = true;
        for (size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            good = good && (next & 0xC0) == 0x80;
            c = (c << 6) | (next & 0x3F);
        }
        const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        // Overlong forms, values past U+10FFFF and encoded surrogates are rejected. Only the lead
        // is skipped, so C0 80 gives two U+FFFD: one for the overlong pair, one for the stray 80.
        if (!good || c < least[length] || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) {
            Append(out, kReplacement);
            ++i;
            continue;
        }
        Append(out, c);
        i += length;
    }
    return out;
}

}  // namespace kq
