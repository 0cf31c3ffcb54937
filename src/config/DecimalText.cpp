/*
 * ScanDecimal reads a number the way %d does, skipping blanks, taking a sign and then digits;
 * ParseWholeDecimal first checks that the trimmed text is nothing but an optional sign and digits,
 * then hands it to ScanDecimal.
 */
#include "config/DecimalText.h"

#include <algorithm>

namespace kq {

namespace {

bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r';
}

}  // namespace

std::optional<int32_t> ScanDecimal(std::u16string_view text) {
    const auto isBlank = IsBlank;
    const auto isDigit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
    std::size_t i = 0;
    while (i < text.size() && isBlank(text[i])) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    if (i == text.size() || !isDigit(text[i])) {
        return std::nullopt;
    }
    // Clamping at 2^31 on each digit keeps magnitude from overflowing: "-99999999999" gives
    // -2147483648 and "3000000000" gives 2147483647.
    constexpr int64_t kCap = int64_t{1} << 31;
    int64_t magnitude = 0;
    for (; i < text.size() && isDigit(text[i]); ++i) {
        magnitude = std::min(kCap, magnitude * 10 + (text[i] - u'0'));
    }
    const int64_t value = negative ? -magnitude : std::min(magnitude, kCap - 1);
    return static_cast<int32_t>(value);
}

std::optional<int32_t> ParseWholeDecimal(std::u16string_view text) {
    const auto notBlank = [](char16_t c) { return !IsBlank(c); };
    const auto last = std::find_if(text.rbegin(), text.rend(), notBlank);
    // The count of trailing blanks is how far the last non-blank lies from rbegin.
    const std::u16string_view trimmed = text.substr(0, text.size() - (last - text.rbegin()));
    const auto first = std::find_if(trimmed.begin(), trimmed.end(), notBlank);
    const std::u16string_view body = trimmed.substr(first - trimmed.begin());
    // A lone sign passes this test, since all_of holds on an empty range, and ScanDecimal then
    // rejects it for lacking a digit.
    const bool plain =
        !body.empty() && std::all_of(body.begin() + ((body[0] == u'+' || body[0] == u'-') ? 1 : 0),
                                     body.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
    return plain ? ScanDecimal(body) : std::nullopt;
}

}  // namespace kq
