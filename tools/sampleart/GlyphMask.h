// An 8-bit coverage mask (rows top to bottom): a glyph as the font rasterizer renders it, grown by
// a radius for an outline, or a row of glyphs set on one baseline. Bounded like the rasterizer's
// bitmaps. Thread rule: one owner. Lifetime: a value.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace engine {
class FontRasterizer;
}

class GlyphMask {
public:
    static constexpr int MAX_SIDE = 2048;

    GlyphMask() = default;
    GlyphMask(int width, int height);

    int Width() const { return m_Width; }
    int Height() const { return m_Height; }
    // Coverage at (x, y); 0 outside.
    int At(int x, int y) const;
    void Set(int x, int y, int coverage);

    // The same coverage on a picture larger by radius on every side, each pixel the most of its
    // neighbourhood within that radius (a round pen): the glyph's outline.
    GlyphMask Grown(int radius) const;

    // The text's glyphs at pixelSize, synthetic bold, set on one baseline, each after the previous
    // one's advance; baseline is the row of the baseline within the mask. Throws when the face has
    // no glyph for a character.
    static GlyphMask Text(engine::FontRasterizer& face, const std::u32string& text, int pixelSize, int& baseline);

private:
    int m_Width = 0;
    int m_Height = 0;
    std::vector<uint8_t> m_Pixels;
};
