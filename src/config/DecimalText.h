#pragma once
// Numbers as the user types them, read the way "%d" reads them.

#include <cstdint>
#include <optional>
#include <string_view>

namespace kq {

// Blanks first, an optional sign, at least one digit; whatever follows is ignored.
// std::nullopt when no digit comes. Numbers beyond 32 bits saturate, so they fail any
// range check instead of wrapping into one.
std::optional<int32_t> ScanDecimal(std::u16string_view text);

// The whole text as one number: blanks around it, an optional sign, digits and
// nothing else. std::nullopt for anything else ("O5", "1O", "", "-").
std::optional<int32_t> ParseWholeDecimal(std::u16string_view text);

}  // namespace kq
