// The score's bitmap font: the digits 0 to 9 side by side in one atlas row, and the bitmap-font
// description that lists them.
// Thread rule: one owner. Lifetime: stateless.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace engine {
class FontRasterizer;
}

class DigitFont {
public:
    static constexpr int PIXEL_SIZE = 44;
    static constexpr int OUTLINE = 3;
    static constexpr int SPACING = 2;
    static constexpr const char* PAGE_FILE = "digits_0.png";

    struct Files {
        std::vector<uint8_t> atlasPng;
        std::string description; // the text of a ".fnt" file
    };
    // Each digit is rendered from the default face (synthetic bold) and filled with a gold gradient
    // over a dark outline. Every cell spans the same rows, from the tallest digit's top to the
    // lowest bottom, so the digits stand on one line although the font table made from the
    // description leaves the vertical offsets unused.
    static Files Make(engine::FontRasterizer& face);
};
