/*
 * Copies at most maxBytes bytes between double quotes, escaping control bytes, and names the full
 * length only when text was cut.
 */
#include "engine/core/LogQuote.h"

#include <cstdio>

namespace engine {

std::string QuoteForLog(std::string_view text, size_t maxBytes) {
    const std::string_view shown = text.substr(0, maxBytes);
    std::string out = "\"";
    out.reserve(shown.size() + 32);
    for (char ch : shown) {
        // Unsigned, so bytes from 0x80 up are copied instead of comparing below 0x20.
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\x%02X", c);
            out += buffer;
        } else {
            out.push_back(ch);
        }
    }
    out += "\"";
    if (text.size() > shown.size()) out += "... (" + std::to_string(text.size()) + " bytes)";
    return out;
}

} // namespace engine
