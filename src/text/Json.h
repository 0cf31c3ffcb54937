#pragma once
// A small JSON writer for kqctl's --json output: objects and arrays built member by
// member, strings escaped as RFC 8259 asks. Members keep the order they were added in.

#include <cstdint>
#include <string>
#include <string_view>

namespace kq {

// text as a JSON string, quotation marks included. text is UTF-8 and passes through;
// quotation mark, backslash and control characters are escaped.
std::string JsonQuote(std::string_view text);

class JsonObject {
  public:
    JsonObject& Text(std::string_view key, std::string_view value);
    JsonObject& Number(std::string_view key, int64_t value);
    JsonObject& Bool(std::string_view key, bool value);
    JsonObject& Null(std::string_view key);
    // value is already JSON: an object, an array or a literal.
    JsonObject& Raw(std::string_view key, std::string_view value);
    std::string Str() const { return "{" + members_ + "}"; }

  private:
    std::string members_;
};

class JsonArray {
  public:
    JsonArray& Raw(std::string_view value);
    JsonArray& Text(std::string_view value) { return Raw(JsonQuote(value)); }
    std::string Str() const { return "[" + items_ + "]"; }

  private:
    std::string items_;
};

}  // namespace kq
