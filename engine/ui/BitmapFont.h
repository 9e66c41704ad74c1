// A parsed bitmap-font description: face and size, line height and baseline, the texture size
// (its scale), its page images and its glyphs with their rectangles in the texture (pixels, y
// down from the top), offsets and advances. Thread rule: plain value. Lifetime: value.
#pragma once

#include <string>
#include <vector>

namespace engine {

struct BitmapGlyph {
    int index = 0; // character code
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int offsetX = 0;
    int offsetY = 0;
    int advance = 0;
    int page = 0;
};

struct BitmapFontPage {
    int id = 0;
    std::string file;
};

struct BitmapFont {
    std::string name;
    std::string face;
    int size = 0;
    int lineHeight = 0;
    int base = 0;
    int textureWidth = 0;
    int textureHeight = 0;
    std::vector<BitmapFontPage> pages;
    std::vector<BitmapGlyph> glyphs;
};

} // namespace engine
