/*
 * Gives a text view of the asset's bytes without copying them, and checks UTF-8 by decoding each
 * sequence.
 */
#include "engine/assets/TextAsset.h"

#include <cstdint>

namespace engine {

std::string_view TextAsset::Text() const {
    std::string_view t = m_Bytes;
    if (t.size() >= 3 && t.substr(0, 3) == "\xEF\xBB\xBF") t.remove_prefix(3);
    return t;
}

bool TextAsset::IsValidUtf8() const { return IsValidUtf8(m_Bytes); }

bool TextAsset::IsValidUtf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        // n counts the continuation bytes, cp collects the code point, and min is the smallest
        // value that needs this length.
        size_t n;
        uint32_t cp, min;
        if ((c & 0xE0) == 0xC0)
            n = 1, cp = c & 0x1F, min = 0x80;
        else if ((c & 0xF0) == 0xE0)
            n = 2, cp = c & 0x0F, min = 0x800;
        else if ((c & 0xF8) == 0xF0)
            n = 3, cp = c & 0x07, min = 0x10000;
        else
            return false;
        for (size_t k = 1; k <= n; ++k) {
            if (i + k >= s.size()) return false;
            auto d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        // C0 80 decodes to 0, below min 0x80, so it is overlong; ED A0 80 decodes to the surrogate
        // 0xD800.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += n + 1;
    }
    return true;
}

} // namespace engine
