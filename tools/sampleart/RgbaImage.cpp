/*
 * Draws into a byte buffer of four channels a pixel. FillGradient overwrites pixels, alpha
 * included, while Paint takes a colour for each mask row from Mix and hands every pixel to Blend,
 * which composites it over what is already there. Later calls therefore land on top of earlier
 * ones, and the order of drawing matters.
 */
#include "tools/sampleart/RgbaImage.h"

#include "tools/sampleart/GlyphMask.h"

#include "engine/assets/PngCodec.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace {
constexpr int MAX_SIDE = 4096;

// Adding 127 before dividing rounds to the nearest value; t must be within 0 to 255, which Mix
// ensures by clamping.
uint8_t Lerp(uint8_t a, uint8_t b, int t) { return static_cast<uint8_t>((a * (255 - t) + b * t + 127) / 255); }
} // namespace

Rgba Mix(Rgba a, Rgba b, int t) {
    t = std::clamp(t, 0, 255);
    return {Lerp(a.r, b.r, t), Lerp(a.g, b.g, t), Lerp(a.b, b.b, t), Lerp(a.a, b.a, t)};
}

RgbaImage::RgbaImage(int width, int height) : m_Width(width), m_Height(height) {
    if (width < 1 || height < 1 || width > MAX_SIDE || height > MAX_SIDE)
        throw std::invalid_argument("a picture of " + std::to_string(width) + " x " + std::to_string(height) +
                                    " pixels is outside 1 to 4096 a side");
    m_Pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0);
}

void RgbaImage::FillGradient(int x, int y, int width, int height, Rgba top, Rgba bottom) {
    for (int row = std::max(0, y); row < std::min(m_Height, y + height); ++row) {
        // The colour depends on the distance from the unclipped y, so a box partly above the
        // picture keeps its gradient: with y -10 and height 21, row 0 gets t = 127. A height of 1
        // would divide by zero and takes the top colour.
        const Rgba c = Mix(top, bottom, height > 1 ? (row - y) * 255 / (height - 1) : 0);
        for (int col = std::max(0, x); col < std::min(m_Width, x + width); ++col) {
            uint8_t* p =
                &m_Pixels[(static_cast<size_t>(row) * static_cast<size_t>(m_Width) + static_cast<size_t>(col)) * 4];
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
            p[3] = c.a;
        }
    }
}

void RgbaImage::Blend(int x, int y, Rgba colour, int coverage) {
    if (x < 0 || y < 0 || x >= m_Width || y >= m_Height) return;
    const int sa = colour.a * std::clamp(coverage, 0, 255) / 255;
    if (sa == 0) return;
    uint8_t* p = &m_Pixels[(static_cast<size_t>(y) * static_cast<size_t>(m_Width) + static_cast<size_t>(x)) * 4];
    // Straight alpha: out = src * sa + dst * da * (1 - sa), over the output's alpha.
    const int da = p[3] * (255 - sa) / 255;
    // Never 0, because sa is at least 1 here, so channel can divide by it. Over an opaque pixel,
    // sa 128 gives da 127 and oa 255, and a source of 200 over 100 becomes 150. Over a transparent
    // pixel da is 0 and the source colour comes through unchanged.
    const int oa = sa + da;
    const auto channel = [&](uint8_t src, uint8_t dst) {
        return static_cast<uint8_t>((src * sa + dst * da + oa / 2) / oa);
    };
    p[0] = channel(colour.r, p[0]);
    p[1] = channel(colour.g, p[1]);
    p[2] = channel(colour.b, p[2]);
    p[3] = static_cast<uint8_t>(oa);
}

void RgbaImage::Paint(const GlyphMask& mask, int x, int y, Rgba top, Rgba bottom) {
    for (int row = 0; row < mask.Height(); ++row) {
        const Rgba c = Mix(top, bottom, mask.Height() > 1 ? row * 255 / (mask.Height() - 1) : 0);
        for (int col = 0; col < mask.Width(); ++col) Blend(x + col, y + row, c, mask.At(col, row));
    }
}

std::vector<uint8_t> RgbaImage::EncodePng() const { return engine::PngCodec::Encode(m_Width, m_Height, m_Pixels); }
