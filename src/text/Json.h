#pragma once
// JSON for kqctl's --json documents and the production line's records: nlohmann-json,
// members kept in the order they were added, so that documents read top-down.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace kq {

using Json = nlohmann::ordered_json;

// document on one line. Bytes that are not UTF-8 (a device or file name from the
// system) come out as U+FFFD rather than failing the whole document.
std::string JsonLine(const Json& document);

// text as one JSON document; std::nullopt when it is not one.
std::optional<Json> ParseJson(std::string_view text);

}  // namespace kq
