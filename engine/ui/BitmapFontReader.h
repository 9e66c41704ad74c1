// Reads the text form of a bitmap-font description: "info", "common" (line height, base, the
// texture's scaleW and scaleH, page count), "page", "chars" and one "char" line per glyph; other
// lines ("kerning" and the like) are skipped. Sizes, counts and values are bounded; a malformed
// line is a BitmapFontError naming the description and the line number.
// Thread rule: any (no state). Lifetime: none.
#pragma once

#include "engine/ui/BitmapFont.h"

#include <stdexcept>
#include <string_view>

namespace engine {

class BitmapFontError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class BitmapFontReader {
public:
    static constexpr size_t MAX_BYTES = 4u << 20;
    static constexpr size_t MAX_LINE = 4096;
    static constexpr size_t MAX_GLYPHS = 65536;
    static constexpr size_t MAX_PAGES = 64;
    static constexpr int MAX_TEXTURE_SIDE = 16384;

    static BitmapFont Read(std::string_view name, std::string_view bytes);
};

} // namespace engine
