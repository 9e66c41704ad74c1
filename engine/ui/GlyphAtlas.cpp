/*
 * Packs glyph bitmaps into one growing 8-bit buffer. Add asks Place for a spot on the current
 * shelf and, while that fails, calls Grow and tries again, then copies the rows in. Nothing is
 * removed or moved, so a returned pixel rectangle stays valid, but texture coordinates divided by
 * the old size do not survive a Grow.
 */
#include "engine/ui/GlyphAtlas.h"

#include <algorithm>
#include <cstring>

namespace engine {

GlyphAtlas::GlyphAtlas(int maxSide)
    : m_MaxSide(std::max(16, maxSide)), m_Width(std::min(INITIAL_SIDE, m_MaxSide)), m_Height(m_Width),
      m_Pixels(static_cast<size_t>(m_Width) * m_Height, 0) {}

std::optional<Rect> GlyphAtlas::Place(int width, int height) {
    const int w = width + PADDING, h = height + PADDING;
    // Closing a shelf also zeroes its height, so a retry after a refusal adds nothing more to
    // m_ShelfY.
    if (m_CursorX + w > m_Width) { // next shelf
        m_ShelfY += m_ShelfHeight;
        m_ShelfHeight = 0;
        m_CursorX = 0;
    }
    if (w > m_Width || m_ShelfY + h > m_Height) return std::nullopt;
    Rect r(static_cast<float>(m_CursorX), static_cast<float>(m_ShelfY), static_cast<float>(width),
           static_cast<float>(height));
    m_CursorX += w;
    m_ShelfHeight = std::max(m_ShelfHeight, h);
    return r;
}

bool GlyphAtlas::Grow() {
    if (m_Width >= m_MaxSide && m_Height >= m_MaxSide) return false;
    // From 256x256 the steps are 512x256, 512x512, 1024x512 and so on, each side clamped to
    // m_MaxSide.
    int newWidth = m_Width, newHeight = m_Height;
    // Wider first: a wider atlas gives the current shelf room again.
    if (m_Width <= m_Height && m_Width < m_MaxSide)
        newWidth = std::min(m_MaxSide, m_Width * 2);
    else
        newHeight = std::min(m_MaxSide, m_Height * 2);
    std::vector<uint8_t> pixels(static_cast<size_t>(newWidth) * newHeight, 0);
    // The row stride changes with the width, so rows are copied one by one.
    for (int y = 0; y < m_Height; ++y)
        std::memcpy(&pixels[static_cast<size_t>(y) * newWidth], &m_Pixels[static_cast<size_t>(y) * m_Width],
                    static_cast<size_t>(m_Width));
    m_Pixels.swap(pixels);
    m_Width = newWidth;
    m_Height = newHeight;
    return true;
}

std::optional<Rect> GlyphAtlas::Add(int width, int height, const uint8_t* pixels) {
    // Refused up front, since no amount of growing could make room.
    if (width < 0 || height < 0 || width + PADDING > m_MaxSide || height + PADDING > m_MaxSide) return std::nullopt;
    std::optional<Rect> r;
    while (!(r = Place(width, height)))
        if (!Grow()) return std::nullopt;
    const int x0 = static_cast<int>(r->x), y0 = static_cast<int>(r->y);
    for (int y = 0; y < height; ++y)
        std::memcpy(&m_Pixels[static_cast<size_t>(y0 + y) * m_Width + x0], pixels + static_cast<size_t>(y) * width,
                    static_cast<size_t>(width));
    return r;
}

} // namespace engine
