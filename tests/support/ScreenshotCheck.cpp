/*
 * Compares a captured frame with a stored PNG, or replaces that PNG when asked to, and leaves
 * images behind only when the comparison fails on pixels. MatchesReference settles the update case
 * first, then the file's existence and the sizes, and only then walks both pixel arrays with one
 * index. The arrays are taken as four bytes per pixel, row after row without padding, the layout
 * PixelAt relies on too.
 */
#include "ScreenshotCheck.h"

#include "engine/assets/ImageDecoder.h"
#include "engine/assets/PngCodec.h"
#include "engine/core/FileUtil.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace testsupport {

namespace {

namespace fs = std::filesystem;

void WritePng(const fs::path& path, int width, int height, const std::vector<uint8_t>& rgba) {
    fs::create_directories(path.parent_path());
    const std::vector<uint8_t> png = engine::PngCodec::Encode(width, height, rgba);
    // The temporary stream closes at the end of this statement, so the file is flushed before the
    // function returns.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
}

std::vector<uint8_t> ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

} // namespace

uint32_t PixelAt(const engine::Capture& capture, int x, int y) {
    // Example: width 100, x = 3, y = 2 gives (200 + 3) * 4 = 812. The coordinates are not checked;
    // the caller must keep them inside the capture.
    const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(capture.width) + static_cast<size_t>(x)) * 4;
    return (uint32_t{capture.rgba[i]} << 24) | (uint32_t{capture.rgba[i + 1]} << 16) |
           (uint32_t{capture.rgba[i + 2]} << 8) | capture.rgba[i + 3];
}

::testing::AssertionResult MatchesReference(const engine::Capture& capture, const std::string& name, int tolerance,
                                            size_t allowedPixels) {
    const fs::path reference = fs::path(MIRTO_REFERENCE_DIR) / (name + ".png");
    const char* update = std::getenv("MIRTO_UPDATE_REFERENCES");
    // This comes before the existence check, so a new reference can be created the same way.
    if (update && std::string(update) == "1") {
        WritePng(reference, capture.width, capture.height, capture.rgba);
        return ::testing::AssertionSuccess() << "reference rewritten";
    }
    if (!fs::exists(reference)) return ::testing::AssertionFailure() << "no reference image " << reference;
    const std::vector<uint8_t> bytes = ReadAll(reference);
    const engine::DecodedImage expected = engine::ImageDecoder::Decode(bytes, reference.string());
    // The loop below indexes the capture by the reference's size, so the sizes must agree first.
    if (expected.width != capture.width || expected.height != capture.height)
        return ::testing::AssertionFailure() << name << ": the capture is " << capture.width << " x " << capture.height
                                             << ", the reference " << expected.width << " x " << expected.height;
    std::vector<uint8_t> diff(expected.rgba.size());
    size_t off = 0;
    int worst = 0;
    for (size_t p = 0; p < expected.rgba.size(); p += 4) {
        int d = 0;
        // The largest channel difference decides, alpha included. Example: differences of 4, 0, 12
        // and 0 give d = 12, which is off at tolerance 10.
        for (size_t c = 0; c < 4; ++c) d = std::max(d, std::abs(int{expected.rgba[p + c]} - int{capture.rgba[p + c]}));
        worst = std::max(worst, d);
        const bool bad = d > tolerance;
        off += bad ? 1 : 0;
        diff[p] = bad ? 255 : static_cast<uint8_t>(expected.rgba[p] / 4);
        diff[p + 1] = bad ? 0 : static_cast<uint8_t>(expected.rgba[p + 1] / 4);
        diff[p + 2] = bad ? 0 : static_cast<uint8_t>(expected.rgba[p + 2] / 4);
        // Full alpha keeps the difference image visible where the reference is transparent.
        diff[p + 3] = 255;
    }
    if (off <= allowedPixels) return ::testing::AssertionSuccess();
    const fs::path out = fs::path(MIRTO_SCREENSHOT_DIFF_DIR);
    WritePng(out / (name + ".actual.png"), capture.width, capture.height, capture.rgba);
    WritePng(out / (name + ".diff.png"), capture.width, capture.height, diff);
    return ::testing::AssertionFailure() << name << ": " << off << " pixels differ by more than " << tolerance
                                         << " (worst " << worst << "); see " << (out / (name + ".diff.png"));
}

} // namespace testsupport
