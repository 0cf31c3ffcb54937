#include "text/Json.h"

#include <cstdio>

namespace kq {

std::string JsonQuote(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (byte < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04X", byte);
                    out += escaped;
                } else {
                    out += c;
                }
        }
    }
    return out + '"';
}

JsonObject& JsonObject::Raw(std::string_view key, std::string_view value) {
    if (!members_.empty()) {
        members_ += ", ";
    }
    members_ += JsonQuote(key);
    members_ += ": ";
    members_ += value;
    return *this;
}

JsonObject& JsonObject::Text(std::string_view key, std::string_view value) {
    return Raw(key, JsonQuote(value));
}

JsonObject& JsonObject::Number(std::string_view key, int64_t value) {
    return Raw(key, std::to_string(value));
}

JsonObject& JsonObject::Bool(std::string_view key, bool value) {
    return Raw(key, value ? "true" : "false");
}

JsonObject& JsonObject::Null(std::string_view key) {
    return Raw(key, "null");
}

JsonArray& JsonArray::Raw(std::string_view value) {
    if (!items_.empty()) {
        items_ += ", ";
    }
    items_ += value;
    return *this;
}

}  // namespace kq
