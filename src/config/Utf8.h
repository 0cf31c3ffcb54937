#pragma once
// UTF-16 texts of the record to and from UTF-8 for terminals, logs and messages.

#include <string>
#include <string_view>

namespace kq {

// Unpaired surrogates become U+FFFD.
std::string ToUtf8(std::u16string_view text);
// Malformed sequences become U+FFFD.
std::u16string FromUtf8(std::string_view text);

}  // namespace kq
