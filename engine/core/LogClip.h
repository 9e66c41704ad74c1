// Cuts outside text (names from archives and lists, server answers) to a bounded piece before it
// goes into a log line, so no input can make one record or the log grow without bound.
// Thread rule: pure function. Lifetime: none.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace engine {

constexpr size_t LOG_CLIP_BYTES = 200;

// text unchanged when it fits; else its first bytes (never half a UTF-8 character) and a note of
// how much was left out.
inline std::string LogClip(std::string_view text, size_t maxBytes = LOG_CLIP_BYTES) {
    if (text.size() <= maxBytes) return std::string(text);
    size_t cut = maxBytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return std::string(text.substr(0, cut)) + "... (" + std::to_string(text.size() - cut) + " more bytes)";
}

} // namespace engine
