// The one JSON writer of the further analyses: the main document and the
// sections that designs and analyses of their own add to it.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::model::detail {

// Appends JSON text to one string: documents of a million numbers are
// written in one pass, without building their parts apart.
class JsonWriter {
public:
    void Number(double value)
    {
        if (!std::isfinite(value)) {
            text_ += "null";
            return;
        }
        char buffer[32];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
        text_.append(buffer, result.ptr);
    }
    void Number(const std::optional<double>& value)
    {
        if (value)
            Number(*value);
        else
            text_ += "null";
    }
    void Whole(std::int64_t value)
    {
        char buffer[24];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
        text_.append(buffer, result.ptr);
    }
    void String(std::string_view value)
    {
        text_ += '"';
        for (const char c : value) {
            switch (c) {
            case '"': text_ += "\\\""; break;
            case '\\': text_ += "\\\\"; break;
            case '\n': text_ += "\\n"; break;
            case '\r': text_ += "\\r"; break;
            case '\t': text_ += "\\t"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
                    text_ += escaped;
                } else {
                    text_ += c;
                }
            }
        }
        text_ += '"';
    }
    // The key of the next member (plain letters, digits and underscores),
    // after a separator unless it opens the object.
    void Key(std::string_view key, bool first = false)
    {
        if (!first)
            text_ += ", ";
        text_ += '"';
        text_ += key;
        text_ += "\": ";
    }
    void Raw(std::string_view text) { text_ += text; }
    void Reserve(std::size_t bytes) { text_.reserve(bytes); }
    std::string Take() { return std::move(text_); }

private:
    std::string text_;
};

}  // namespace orvane::model::detail
