/*
 * Builds 8-bit coverage masks for the artwork's glyphs. Text renders each character once and
 * tracks the extents the row needs, then allocates a mask of that size and copies the glyphs in.
 * Grown derives a wider mask from a finished one. Both go through At and Set, whose bounds checks
 * let the loops run past the edges, and through the constructor, which throws when a side would
 * exceed MAX_SIDE.
 */
#include "tools/sampleart/GlyphMask.h"

#include "engine/ui/FontRasterizer.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

GlyphMask::GlyphMask(int width, int height) : m_Width(width), m_Height(height) {
    if (width < 0 || height < 0 || width > MAX_SIDE || height > MAX_SIDE)
        throw std::invalid_argument("a mask of " + std::to_string(width) + " x " + std::to_string(height) +
                                    " pixels is outside 0 to 2048 a side");
    m_Pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
}

int GlyphMask::At(int x, int y) const {
    if (x < 0 || y < 0 || x >= m_Width || y >= m_Height) return 0;
    return m_Pixels[static_cast<size_t>(y) * static_cast<size_t>(m_Width) + static_cast<size_t>(x)];
}

void GlyphMask::Set(int x, int y, int coverage) {
    if (x < 0 || y < 0 || x >= m_Width || y >= m_Height) return;
    m_Pixels[static_cast<size_t>(y) * static_cast<size_t>(m_Width) + static_cast<size_t>(x)] =
        static_cast<uint8_t>(std::clamp(coverage, 0, 255));
}

// Radius 0 gives a plain copy. The cost per pixel rises with the square of the radius, so it suits
// thin outlines.
GlyphMask GlyphMask::Grown(int radius) const {
    GlyphMask out(m_Width + 2 * radius, m_Height + 2 * radius);
    for (int y = 0; y < out.m_Height; ++y)
        for (int x = 0; x < out.m_Width; ++x) {
            int most = 0;
            for (int dy = -radius; dy <= radius; ++dy)
                for (int dx = -radius; dx <= radius; ++dx)
                    if (dx * dx + dy * dy <= radius * radius)
                        most = std::max(most, At(x - radius + dx, y - radius + dy));
            out.Set(x, y, most);
        }
    return out;
}

GlyphMask GlyphMask::Text(engine::FontRasterizer& face, const std::u32string& text, int pixelSize, int& baseline) {
    struct Placed {
        engine::FontRasterizer::GlyphBitmap glyph;
        int pen;
    };
    std::vector<Placed> placed;
    float pen = 0;
    int top = 0, bottom = 0, right = 0;
    for (char32_t ch : text) {
        std::optional<engine::FontRasterizer::GlyphBitmap> glyph = face.Render(ch, pixelSize, engine::FontStyle::Bold);
        if (!glyph)
            throw std::runtime_error(face.SourceName() + " has no glyph for character " +
                                     std::to_string(static_cast<uint32_t>(ch)));
        // The pen itself stays unrounded, so rounding errors do not add up: advances of 10.4 place
        // glyphs at 0, 10 and 21.
        const int at = static_cast<int>(std::lround(pen));
        top = std::max(top, glyph->top);
        // Rows below the baseline: a glyph 30 high with top 24 needs 6.
        bottom = std::max(bottom, glyph->height - glyph->top);
        right = std::max(right, at + glyph->left + glyph->width);
        pen += glyph->advance;
        placed.push_back({std::move(*glyph), at});
    }
    // A first glyph with left -2 starts before column 0. Subtracting this shifts the whole row
    // right by 2, so Set does not drop those columns.
    const int left = placed.empty() ? 0 : std::min(0, placed.front().pen + placed.front().glyph.left);
    GlyphMask out(right - left, top + bottom);
    for (const Placed& p : placed)
        for (int y = 0; y < p.glyph.height; ++y)
            for (int x = 0; x < p.glyph.width; ++x) {
                const int ox = p.pen + p.glyph.left + x - left, oy = top - p.glyph.top + y;
                const int c =
                    p.glyph
                        .pixels[static_cast<size_t>(y) * static_cast<size_t>(p.glyph.width) + static_cast<size_t>(x)];
                // Where neighbouring boxes overlap, the stronger coverage stays, so a glyph's
                // empty margin cannot erase the one before it.
                out.Set(ox, oy, std::max(out.At(ox, oy), c));
            }
    baseline = top;
    return out;
}
