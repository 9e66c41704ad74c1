// mirto-sample-art as the build runs it: the sample's pictures drawn from the default face's
// glyphs, the same bytes every time, a digit atlas whose cells hold the digits' real shapes and a
// description that lists them, and six banner images that are pictures rather than flat panels.
#ifdef MIRTO_SAMPLE_ART_PATH

#include "ChildProcess.h"
#include "ScratchDir.h"
#include "TestFiles.h"

#include "engine/assets/ImageDecoder.h"
#include "engine/ui/BitmapFontReader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// One run of the generator: its exit status, or -1 when the run gave none, and the text it
// printed.
struct Drawn {
    int status;
    std::string output;
};

// Runs the generator with a limit of 60 and sends its output to a log next to the output folder,
// so out = "a" logs to "a.log" and the log never mixes with the drawn files. The log is read only
// after the run has returned.
Drawn Draw(const fs::path& out) {
    const fs::path log = out.parent_path() / (out.filename().string() + ".log");
    auto status = testsupport::ChildProcess::Run({MIRTO_SAMPLE_ART_PATH, "--out", out.string()}, 60, log.string());
    return {status.value_or(-1), testsupport::ReadFile(log)};
}

engine::DecodedImage Picture(const fs::path& file) {
    const std::string bytes = testsupport::ReadFile(file);
    return engine::ImageDecoder::Decode(std::vector<uint8_t>(bytes.begin(), bytes.end()), file.string());
}

// Packs one pixel as RGBA with red in the top byte and alpha in the lowest, which is why callers
// mask with 0xff to get the alpha. In an image 10 wide, pixel (3, 2) starts at byte (2 * 10 + 3) *
// 4 = 92. Nothing checks the bounds here, so x and y must lie inside the image.
uint32_t PixelOf(const engine::DecodedImage& image, int x, int y) {
    const size_t at = (static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(x)) * 4;
    return uint32_t{image.rgba[at]} << 24 | uint32_t{image.rgba[at + 1]} << 16 | uint32_t{image.rgba[at + 2]} << 8 |
           image.rgba[at + 3];
}

// The opaque pixels of a cell, as a string of 0 and 1, so two digits' shapes compare.
std::string Shape(const engine::DecodedImage& image, const engine::BitmapGlyph& g) {
    std::string shape;
    // Goes row by row without a separator, so the string is width * height characters long. An
    // alpha of 128 or more counts as ink, which turns the soft edges into plain yes or no.
    for (int y = g.y; y < g.y + g.height; ++y)
        for (int x = g.x; x < g.x + g.width; ++x) shape += (PixelOf(image, x, y) & 0xff) >= 128 ? '1' : '0';
    return shape;
}

} // namespace

TEST(SampleArt, DrawsTheSameDigitAtlasAndBannersEveryTimeFromTheDigitsRealShapes) {
    testsupport::ScratchDir dir("sampleart");
    // The streamed Draw runs only when the assertion fails, so a passing test draws "a" once.
    ASSERT_EQ(Draw(dir / "a").status, 0) << Draw(dir / "a").output;
    ASSERT_EQ(Draw(dir / "b").status, 0);
    const char* files[] = {"digits_0.png", "digits.fnt", "digits_fnt.bytes", "banners.png", "banners.sprite.json"};
    size_t bytes = 0;
    for (const char* f : files) {
        SCOPED_TRACE(f);
        const std::string a = testsupport::ReadFile(dir / "a/Promo" / f);
        // Two empty reads would compare equal below, so an empty file has to fail first.
        ASSERT_FALSE(a.empty());
        EXPECT_EQ(a, testsupport::ReadFile(dir / "b/Promo" / f)) << "the same font gives the same bytes";
        bytes += a.size();
    }
    EXPECT_LT(bytes, 256u * 1024u) << "small enough to ship in the sample content";
    EXPECT_EQ(testsupport::ReadFile(dir / "a/Promo/digits.fnt"),
              testsupport::ReadFile(dir / "a/Promo/digits_fnt.bytes"));

    const engine::BitmapFont font =
        engine::BitmapFontReader::Read("digits.fnt", testsupport::ReadFile(dir / "a/Promo/digits.fnt"));
    const engine::DecodedImage atlas = Picture(dir / "a/Promo/digits_0.png");
    // The checks below index glyphs 0, 1 and 8, so the count must hold before they run.
    ASSERT_EQ(font.glyphs.size(), 10u);
    EXPECT_EQ(font.textureWidth, atlas.width);
    EXPECT_EQ(font.textureHeight, atlas.height);
    ASSERT_EQ(font.pages.size(), 1u);
    EXPECT_EQ(font.pages[0].file, "digits_0.png");
    // A set keeps equal shapes once, so two digits drawn alike would leave fewer than ten entries.
    std::set<std::string> shapes;
    // Filled in the order of font.glyphs, so inked[n] belongs to glyphs[n]; the comparisons below
    // take that index to be the digit itself.
    std::vector<int> inked;
    for (const engine::BitmapGlyph& g : font.glyphs) {
        SCOPED_TRACE(g.index);
        // These two bounds stop the test before PixelOf could read past the right or bottom edge
        // of the atlas.
        ASSERT_LE(g.x + g.width, atlas.width);
        ASSERT_LE(g.y + g.height, atlas.height);
        const std::string shape = Shape(atlas, g);
        shapes.insert(shape);
        inked.push_back(static_cast<int>(std::count(shape.begin(), shape.end(), '1')));
        // A glyph, not a box: its cell's corners are empty.
        EXPECT_EQ(PixelOf(atlas, g.x, g.y) & 0xff, 0u);
        EXPECT_EQ(PixelOf(atlas, g.x + g.width - 1, g.y + g.height - 1) & 0xff, 0u);
    }
    EXPECT_EQ(shapes.size(), 10u) << "every digit has a shape of its own";
    EXPECT_LT(inked[1], inked[8]) << "a one takes less ink than an eight";
    // The hole of the zero: its cell's centre is not ink.
    const engine::BitmapGlyph& zero = font.glyphs[0];
    EXPECT_LT(PixelOf(atlas, zero.x + zero.width / 2, zero.y + zero.height / 2) & 0xff, 128u);

    const engine::DecodedImage banners = Picture(dir / "a/Promo/banners.png");
    const std::string sidecar = testsupport::ReadFile(dir / "a/Promo/banners.sprite.json");
    // The closing quote is part of the search, so "banner1" cannot be satisfied by a longer name
    // that merely begins with it.
    for (int i = 1; i <= 6; ++i) EXPECT_NE(sidecar.find("\"banner" + std::to_string(i) + "\""), std::string::npos);
    // The six banners are stacked from top to bottom at equal height, so banner i + 1 covers the
    // rows from i * height up to (i + 1) * height.
    const int height = banners.height / 6;
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i + 1);
        std::set<uint32_t> colours;
        // Every third pixel in both directions is enough to count colours and visits about a ninth
        // of the banner.
        for (int y = i * height; y < (i + 1) * height; y += 3)
            for (int x = 0; x < banners.width; x += 3) colours.insert(PixelOf(banners, x, y));
        EXPECT_GT(colours.size(), 200u) << "a picture, not a flat panel";
    }
}

TEST(SampleArt, ABadArgumentIsAUsageError) {
    testsupport::ScratchDir dir("sampleart-usage");
    // No arguments at all, an option without its value, and an option the tool does not know; each
    // must exit with 64.
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"--out"}, {"--bogus", "x"}}) {
        std::vector<std::string> argv{MIRTO_SAMPLE_ART_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        EXPECT_EQ(testsupport::ChildProcess::Run(argv, 60, (dir / "out.log").string()), 64);
    }
}

#endif
