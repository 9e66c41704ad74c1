/*
 * Renders the digits 0 to 9 into a one-row picture, gold with a dark outline, and describes them
 * in a text BMFont descriptor. Make takes two passes: the first renders and measures all the
 * digits, since the cell height depends on the tallest and the deepest, and the second paints each
 * cell and writes its char line from the same x.
 */
#include "tools/sampleart/DigitFont.h"

#include "tools/sampleart/GlyphMask.h"
#include "tools/sampleart/RgbaImage.h"

#include "engine/ui/FontRasterizer.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace {

constexpr Rgba GOLD_TOP{255, 240, 150, 255};
constexpr Rgba GOLD_BOTTOM{236, 146, 16, 255};
constexpr Rgba OUTLINE_COLOUR{74, 28, 0, 255};

struct Digit {
    char32_t ch;
    GlyphMask glyph;   // as rendered
    int top = 0;       // rows above the baseline
    int left = 0;      // pen to the glyph's left edge
    float advance = 0; // pen to the next glyph
};

} // namespace

DigitFont::Files DigitFont::Make(engine::FontRasterizer& face) {
    std::vector<Digit> digits;
    int above = 0, below = 0;
    for (char32_t ch = U'0'; ch <= U'9'; ++ch) {
        std::optional<engine::FontRasterizer::GlyphBitmap> g = face.Render(ch, PIXEL_SIZE, engine::FontStyle::Bold);
        // One missing digit fails the whole font.
        if (!g) throw std::runtime_error(face.SourceName() + " has no digit " + std::string(1, static_cast<char>(ch)));
        Digit d{ch, GlyphMask(g->width, g->height), g->top, g->left, g->advance};
        for (int y = 0; y < g->height; ++y)
            for (int x = 0; x < g->width; ++x)
                d.glyph.Set(x, y,
                            g->pixels[static_cast<size_t>(y) * static_cast<size_t>(g->width) + static_cast<size_t>(x)]);
        above = std::max(above, g->top);
        // A glyph with top 30 and height 32 reaches 2 rows below the baseline; one that ends on or
        // above it leaves below unchanged.
        below = std::max(below, g->height - g->top);
        digits.push_back(std::move(d));
    }
    // One row of cells: the outline on every side, the same rows for every digit.
    const int cellTop = above + OUTLINE;
    const int cellHeight = cellTop + below + OUTLINE;
    int atlasWidth = 0;
    // The spacing is added after the last digit too, matching how x advances in the painting loop.
    for (const Digit& d : digits) atlasWidth += d.glyph.Width() + 2 * OUTLINE + SPACING;
    RgbaImage atlas(atlasWidth, cellHeight);

    // The page line names PAGE_FILE, so the picture has to be saved under that name for the
    // descriptor to find it.
    std::ostringstream fnt;
    fnt << "info face=\"" << face.FamilyName() << "\" size=" << PIXEL_SIZE
        << " bold=1 italic=0 charset=\"\" unicode=1 stretchH=100 smooth=1 aa=1 padding=0,0,0,0 spacing=" << SPACING
        << "," << SPACING << "\n"
        << "common lineHeight=" << cellHeight << " base=" << cellTop << " scaleW=" << atlasWidth
        << " scaleH=" << cellHeight << " pages=1 packed=0\n"
        << "page id=0 file=\"" << PAGE_FILE << "\"\n"
        << "chars count=" << digits.size() << "\n";
    int x = 0;
    for (const Digit& d : digits) {
        const int cellWidth = d.glyph.Width() + 2 * OUTLINE;
        GlyphMask fill(cellWidth, cellHeight);
        // Puts the baselines on one row: with above 30, a digit whose top is 28 starts 2 rows
        // lower than the tallest.
        const int row = cellTop - d.top;
        for (int gy = 0; gy < d.glyph.Height(); ++gy)
            for (int gx = 0; gx < d.glyph.Width(); ++gx) fill.Set(OUTLINE + gx, row + gy, d.glyph.At(gx, gy));
        // The outline is the fill grown by its width, cut back to the cell.
        const GlyphMask grown = fill.Grown(OUTLINE);
        // The grown mask has OUTLINE extra pixels on each side, so reading it at that offset lines
        // it up with fill again.
        GlyphMask outline(cellWidth, cellHeight);
        for (int cy = 0; cy < cellHeight; ++cy)
            for (int cx = 0; cx < cellWidth; ++cx) outline.Set(cx, cy, grown.At(cx + OUTLINE, cy + OUTLINE));
        // The outline mask covers the digit's own area as well, so the gold must be painted after
        // it.
        atlas.Paint(outline, x, 0, OUTLINE_COLOUR);
        atlas.Paint(fill, x, 0, GOLD_TOP, GOLD_BOTTOM);
        // The cell starts OUTLINE pixels left of the glyph, hence the smaller xoffset. Its height
        // is the full line, hence yoffset 0. The advance is rounded to a whole pixel and widened
        // by one OUTLINE.
        fnt << "char id=" << static_cast<uint32_t>(d.ch) << " x=" << x << " y=0 width=" << cellWidth
            << " height=" << cellHeight << " xoffset=" << d.left - OUTLINE
            << " yoffset=0 xadvance=" << static_cast<int>(std::lround(d.advance)) + OUTLINE << " page=0 chnl=15\n";
        x += cellWidth + SPACING;
    }
    return {atlas.EncodePng(), fnt.str()};
}
