// The texture of a dynamic font: 8-bit coverage pixels with glyphs packed in shelves. It starts
// small and doubles (width, then height) as glyphs arrive, keeping what it holds in place, up to
// MAX_SIDE on each side; a glyph that no longer fits is refused, so memory stays bounded.
// Thread rule: main thread only. Lifetime: owned by its font.
#pragma once

#include "engine/core/Rect.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace engine {

class GlyphAtlas {
public:
    static constexpr int INITIAL_SIDE = 256;
    static constexpr int MAX_SIDE = 4096;
    static constexpr int PADDING = 1;

    explicit GlyphAtlas(int maxSide = MAX_SIDE);

    // Copies a width x height coverage bitmap in and returns its pixel rectangle (y down from the
    // top row), or nothing when even the largest atlas has no room.
    std::optional<Rect> Add(int width, int height, const uint8_t* pixels);
    int Width() const { return m_Width; }
    int Height() const { return m_Height; }
    const std::vector<uint8_t>& Pixels() const { return m_Pixels; }
    uint8_t At(int x, int y) const { return m_Pixels[static_cast<size_t>(y) * m_Width + x]; }

private:
    std::optional<Rect> Place(int width, int height);
    bool Grow();

    int m_MaxSide;
    int m_Width;
    int m_Height;
    std::vector<uint8_t> m_Pixels;
    // Current shelf: its top, height and the next free x.
    int m_ShelfY = 0;
    int m_ShelfHeight = 0;
    int m_CursorX = 0;
};

} // namespace engine
