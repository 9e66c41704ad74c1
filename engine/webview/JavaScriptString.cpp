/*
 * Builds the escaped text in one pass over the bytes: named escapes first, then other control
 * characters, then the two line separators, and what is left is copied.
 */
#include "engine/webview/JavaScriptString.h"

#include <cstdio>

namespace engine {

namespace {
void AppendUnicodeEscape(std::string& out, unsigned code) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "\\u%04X", code);
    out += buffer;
}
} // namespace

std::string EscapeJavaScriptString(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    for (size_t i = 0; i < text.size(); ++i) {
        // Unsigned, because a negative char from a UTF-8 byte would pass the c < 0x20 test below.
        const auto c = static_cast<unsigned char>(text[i]);
        switch (c) {
        case '\\': out += "\\\\"; continue;
        case '\'': out += "\\'"; continue;
        case '"': out += "\\\""; continue;
        case '\n': out += "\\n"; continue;
        case '\r': out += "\\r"; continue;
        case '<':
        case '>': AppendUnicodeEscape(out, c); continue;
        default: break;
        }
        if (c < 0x20 || c == 0x7F) {
            AppendUnicodeEscape(out, c);
            continue;
        }
        // U+2028 and U+2029 (E2 80 A8 / E2 80 A9) end a line inside older script engines' literals.
        if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80) {
            const auto last = static_cast<unsigned char>(text[i + 2]);
            if (last == 0xA8 || last == 0xA9) {
                AppendUnicodeEscape(out, 0x2000u + (last == 0xA8 ? 0x28u : 0x29u));
                // Steps over two of the three bytes; the loop's own increment passes the other.
                i += 2;
                continue;
            }
        }
        out.push_back(static_cast<char>(c));
    }
    return out;
}

} // namespace engine
