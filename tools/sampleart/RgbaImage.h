// A picture being drawn for the sample content: straight RGBA, 8 bits a channel, rows top to
// bottom, with the few operations the sample art needs (gradients, bands, coverage masks painted
// in a colour or a gradient, source-over blending) and its PNG encoding. Integer arithmetic only,
// so the same inputs give the same bytes on every machine.
// Thread rule: one owner. Lifetime: a value.
#pragma once

#include <cstdint>
#include <vector>

struct Rgba {
    uint8_t r = 0, g = 0, b = 0, a = 255;
};

class GlyphMask;

class RgbaImage {
public:
    // Transparent; sides from 1 to 4096.
    RgbaImage(int width, int height);

    int Width() const { return m_Width; }
    int Height() const { return m_Height; }

    // Replaces the pixels of the box with a top-to-bottom gradient (clipped to the picture).
    void FillGradient(int x, int y, int width, int height, Rgba top, Rgba bottom);
    // Source-over of colour at (x, y), its alpha scaled by coverage (0 to 255); outside is ignored.
    void Blend(int x, int y, Rgba colour, int coverage);
    // The mask's coverage painted at (x, y) (its top-left corner) in a top-to-bottom gradient.
    void Paint(const GlyphMask& mask, int x, int y, Rgba top, Rgba bottom);
    void Paint(const GlyphMask& mask, int x, int y, Rgba colour) { Paint(mask, x, y, colour, colour); }

    std::vector<uint8_t> EncodePng() const;

private:
    int m_Width;
    int m_Height;
    std::vector<uint8_t> m_Pixels;
};

// Between a and b by t of 255 parts, each channel rounded.
Rgba Mix(Rgba a, Rgba b, int t);
