/*
 * Paints the banners one below another into a single picture and writes JSON that gives each one's
 * rectangle. For each row of DESIGNS, Make calls Background, Suits and Emblem in that order, and
 * later layers cover earlier ones. The helpers work in rows counted from the banner's own upper
 * edge and add top to reach the picture's rows.
 */
#include "tools/sampleart/BannerArt.h"

#include "tools/sampleart/GlyphMask.h"
#include "tools/sampleart/RgbaImage.h"

#include "engine/ui/FontRasterizer.h"

#include <algorithm>
#include <sstream>

namespace {

struct Design {
    Rgba top, bottom;
    // The emblem, and what stands in for it when the face lacks a character of it.
    std::u32string emblem, fallback;
};

// In the order of the banner's lines: withdrawal, no bots, trust, support, safety, rewards.
const Design DESIGNS[BannerArt::COUNT] = {
    {{34, 170, 96, 255}, {8, 84, 44, 255}, U"\u20B9", U"$"},
    {{48, 128, 228, 255}, {18, 46, 128, 255}, U"\u2714", U"OK"},
    {{156, 78, 210, 255}, {66, 22, 118, 255}, U"\u2605", U"*"},
    {{24, 168, 176, 255}, {8, 76, 98, 255}, U"24/7", U"24/7"},
    {{226, 86, 56, 255}, {118, 26, 18, 255}, U"\u2660", U"3"},
    {{238, 178, 44, 255}, {150, 84, 8, 255}, U"\u2666", U"+"},
};

constexpr Rgba WHITE{255, 255, 255, 255};
constexpr Rgba PALE{255, 244, 214, 255};
constexpr Rgba SHADOW{0, 0, 0, 120};
constexpr Rgba FOOT{0, 0, 0, 150};
constexpr int EMBLEM_SIZE = 60;
constexpr int SUIT_SIZE = 18;
// The foot covers a banner's rows 86 to 119.
constexpr int FOOT_ROWS = 34;

// One missing character replaces the whole text, so an emblem is not drawn half from each string.
std::u32string Available(engine::FontRasterizer& face, const Design& d) {
    for (char32_t ch : d.emblem)
        if (!face.HasGlyph(ch)) return d.fallback;
    return d.emblem;
}

void Background(RgbaImage& image, int top, const Design& d) {
    image.FillGradient(0, top, BannerArt::WIDTH, BannerArt::HEIGHT, d.top, d.bottom);
    for (int y = 0; y < BannerArt::HEIGHT; ++y)
        for (int x = 0; x < BannerArt::WIDTH; ++x) {
            // Integer division makes bands 22 pixels wide along a row: x + y from 0 to 21 is
            // lightened, 22 to 43 is left, 44 to 65 is lightened again.
            if ((x + y) / 22 % 2 == 0) image.Blend(x, top + y, WHITE, 20);
            // A glow behind the emblem, fading with the square of the distance.
            const int dx = x - BannerArt::WIDTH / 2, dy = (y - 46) * 2, r2 = 90 * 90;
            // Doubling dy flattens the glow into an ellipse reaching 90 pixels sideways and 45 up
            // and down. Its strength is 90 at the centre; 45 pixels to the side d2 is 2025, giving
            // 6075 * 90 / 8100 = 67.
            const int d2 = dx * dx + dy * dy;
            if (d2 < r2) image.Blend(x, top + y, WHITE, (r2 - d2) * 90 / r2);
        }
    // Edges: light above, dark below, and the foot the banner's text stands on.
    for (int x = 0; x < BannerArt::WIDTH; ++x) {
        image.Blend(x, top, WHITE, 140);
        image.Blend(x, top + 1, WHITE, 70);
        image.Blend(x, top + BannerArt::HEIGHT - 1, {0, 0, 0, 255}, 120);
    }
    // The strength climbs from 255 / 34 = 7 in the foot's first row to 255 in its last.
    for (int y = 0; y < FOOT_ROWS; ++y)
        for (int x = 0; x < BannerArt::WIDTH; ++x)
            image.Blend(x, top + BannerArt::HEIGHT - FOOT_ROWS + y, FOOT, (y + 1) * 255 / FOOT_ROWS);
}

// Centres the text's mask on the same point as the glow, row 46, so moving one means moving the
// other. The shadow goes first, because the glyph must cover it.
void Emblem(RgbaImage& image, int top, engine::FontRasterizer& face, const std::u32string& text) {
    int baseline = 0;
    const GlyphMask mask = GlyphMask::Text(face, text, EMBLEM_SIZE, baseline);
    const int x = (BannerArt::WIDTH - mask.Width()) / 2;
    const int y = top + 46 - mask.Height() / 2;
    image.Paint(mask.Grown(2), x + 2, y + 3, SHADOW);
    image.Paint(mask, x, y, WHITE, PALE);
}

// The three arrays run in parallel: index 1 is the heart, at x 290 and row 8. A suit the face
// lacks is left out without a substitute.
void Suits(RgbaImage& image, int top, engine::FontRasterizer& face) {
    const std::u32string suits[] = {U"\u2660", U"\u2665", U"\u2666", U"\u2663"};
    const int xs[] = {10, BannerArt::WIDTH - 30, 10, BannerArt::WIDTH - 30};
    const int ys[] = {8, 8, 44, 44};
    for (int i = 0; i < 4; ++i) {
        if (!face.HasGlyph(suits[i][0])) continue;
        int baseline = 0;
        const GlyphMask mask = GlyphMask::Text(face, suits[i], SUIT_SIZE, baseline);
        image.Paint(mask, xs[i], top + ys[i], {255, 255, 255, 90});
    }
}

} // namespace

BannerArt::Files BannerArt::Make(engine::FontRasterizer& face) {
    RgbaImage image(WIDTH, HEIGHT * COUNT);
    std::ostringstream sidecar;
    sidecar << "{\"sprites\": [\n";
    for (int i = 0; i < COUNT; ++i) {
        const int top = i * HEIGHT;
        Background(image, top, DESIGNS[i]);
        Suits(image, top, face);
        Emblem(image, top, face, Available(face, DESIGNS[i]));
        // Rows are painted from the top but the rectangles count from the bottom: banner1 has top
        // 0 and gets y 5 * 120 = 600, banner6 gets 0. The last entry has no comma, which JSON
        // would reject.
        sidecar << "  {\"name\": \"banner" << i + 1 << "\", \"rect\": [0, " << (COUNT - 1 - i) * HEIGHT << ", " << WIDTH
                << ", " << HEIGHT << "]}" << (i + 1 < COUNT ? "," : "") << "\n";
    }
    sidecar << "]}\n";
    return {image.EncodePng(), sidecar.str()};
}
