// A name taken from outside input, cut to a bounded length for messages and log lines, with
// control characters shown as '?', so a hostile file cannot flood or split a log.
// Thread rule: pure function. Lifetime: none.
#pragma once

#include <string>
#include <string_view>

namespace engine {

inline std::string NameExcerpt(std::string_view name, size_t maxBytes = 64) {
    std::string out;
    const size_t n = name.size() < maxBytes ? name.size() : maxBytes;
    out.reserve(n + 3);
    for (size_t i = 0; i < n; ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        out += (c < 0x20 || c == 0x7f) ? '?' : static_cast<char>(c);
    }
    if (name.size() > maxBytes) out += "...";
    return out;
}

} // namespace engine
