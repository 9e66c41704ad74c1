// The banner's six images, one for each of its lines, stacked top to bottom in one picture with
// a sprite sidecar naming them.
// Thread rule: one owner. Lifetime: stateless.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace engine {
class FontRasterizer;
}

class BannerArt {
public:
    static constexpr int WIDTH = 320;
    static constexpr int HEIGHT = 120;
    static constexpr int COUNT = 6;

    struct Files {
        std::vector<uint8_t> png;
        std::string sidecar; // the text of a ".sprite.json" file
    };
    // Each image: a two-colour gradient with diagonal bands and a glow, the line's emblem (a glyph
    // of the default face: the rupee sign, a check mark, a star, "24/7", a spade, a diamond) with
    // its shadow, card suits in the corners and a darker foot under which the banner's own text
    // stands. The sidecar names them "banner1" to "banner6" (rectangles counted from the picture's
    // bottom).
    static Files Make(engine::FontRasterizer& face);
};
