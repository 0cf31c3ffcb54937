#pragma once
// Texts put one after another with a separator between them: "a; b; c".

#include <span>
#include <string>
#include <string_view>

namespace kq {

inline std::string Joined(std::span<const std::string> parts, std::string_view separator) {
    std::string text;
    for (const std::string& part : parts) {
        if (!text.empty()) {
            text += separator;
        }
        text += part;
    }
    return text;
}

}  // namespace kq
