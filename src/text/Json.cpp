/*
 * Writes documents as one-line JSON and parses text without throwing.
 */
#include "text/Json.h"

namespace kq {

std::string JsonLine(const Json& document) {
    return document.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<Json> ParseJson(std::string_view text) {
    // Malformed text yields a discarded value instead of an exception.
    Json parsed = Json::parse(text, nullptr, false);
    if (parsed.is_discarded()) {
        return std::nullopt;
    }
    return parsed;
}

}  // namespace kq
