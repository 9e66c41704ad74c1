/*
 * Builds small pictures in memory, encodes them as PNG or JPEG and checks what Texture and
 * ImageDecoder make of the bytes. Good input must give the expected size and pixels, decoded only
 * when something first asks. Bad input must give a placeholder texture, a stored error and a
 * logged warning. The decoder called directly throws instead, and its size limits can be set per
 * call.
 */
#include "engine/assets/Texture.h"
#include "engine/assets/ImageDecoder.h"
#include "engine/assets/JpegCodec.h"
#include "engine/assets/PngCodec.h"
#include "engine/core/LogSinks.h"

#include <gtest/gtest.h>

using namespace engine;

namespace {

// Each pixel encodes its own position, so a swapped row, column or channel shows up. Colour values
// wrap above 255: x = 26 gives 260, stored as 4.
std::vector<uint8_t> Checker(int w, int h) {
    std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &rgba[(static_cast<size_t>(y) * w + x) * 4];
            p[0] = static_cast<uint8_t>(x * 10);
            p[1] = static_cast<uint8_t>(y * 10);
            p[2] = (x + y) % 2 ? 255 : 0;
            p[3] = static_cast<uint8_t>(100 + x);
        }
    return rgba;
}

// A PNG whose header claims the given size (and a valid header checksum), with no real pixels.
std::vector<uint8_t> PngClaiming(uint32_t w, uint32_t h) {
    // Starts from a real 1x1 file, so all but the patched size and checksum is well formed, and
    // the pixel data stays far too small for the claimed size.
    std::vector<uint8_t> png = PngCodec::Encode(1, 1, std::vector<uint8_t>(4, 0));
    auto put = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) png[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
    };
    // The signature takes bytes 0 to 7 and the IHDR length and type bytes 8 to 15, so the
    // big-endian width starts at 16.
    put(16, w);
    put(20, h);
    // IHDR crc over type + data (bytes 12..28)
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 12; i < 29; ++i) {
        crc ^= png[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    // The checksum must match, or a decoder could reject the file for that and not reach the size
    // check under test.
    put(29, ~crc);
    return png;
}

} // namespace

TEST(Texture, DecodesPngLazilyToExactRgba) {
    auto pixels = Checker(7, 5);
    auto tex = Texture::FromEncoded("checker", PngCodec::Encode(7, 5, pixels), "test: checker.png");
    // Must come before Width(), which is the call that triggers decoding.
    EXPECT_FALSE(tex->IsDecoded());
    EXPECT_EQ(tex->Width(), 7);
    EXPECT_TRUE(tex->IsDecoded());
    EXPECT_EQ(tex->Height(), 5);
    EXPECT_EQ(tex->Pixels(), pixels);
    // At x = 3, y = 2: red 3 * 10, green 2 * 10, blue 255 because 3 + 2 is odd, alpha 100 + 3.
    EXPECT_EQ(tex->GetPixel(3, 2), (Color32{30, 20, 255, 103}));
    EXPECT_FALSE(tex->IsPlaceholder());
}

TEST(Texture, DecodesJpegToItsSize) {
    auto tex = Texture::FromEncoded("photo", JpegCodec::Encode(33, 17, Checker(33, 17)), "photo.jpg");
    EXPECT_EQ(tex->Width(), 33);
    EXPECT_EQ(tex->Height(), 17);
    EXPECT_EQ(tex->Pixels().size(), 33u * 17u * 4u);
    // JPEG carries no alpha, so the 100 that Checker put here comes back as opaque.
    EXPECT_EQ(tex->GetPixel(0, 0).a, 255);
    EXPECT_FALSE(tex->IsPlaceholder());
}

TEST(Texture, UndecodablePicturesBecomeAPlaceholderWithAWarningNamingTheSource) {
    auto png = PngCodec::Encode(64, 64, Checker(64, 64));
    auto jpeg = JpegCodec::Encode(64, 64, Checker(64, 64));
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* reason;
    } cases[] = {
        {"empty", {}, "not a PNG or JPEG"},
        {"garbage", std::vector<uint8_t>(100, 0x42), "not a PNG or JPEG"},
        {"truncated png", std::vector<uint8_t>(png.begin(), png.begin() + static_cast<long>(png.size() / 2)),
         "bad PNG"},
        {"png header only", std::vector<uint8_t>(png.begin(), png.begin() + 33), "bad PNG"},
        {"truncated jpeg", std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + static_cast<long>(jpeg.size() / 2)),
         "bad JPEG"},
        {"jpeg signature only", {0xFF, 0xD8, 0xFF, 0xE0}, "no pixels"},
        {"oversized png", PngClaiming(60000, 60000), "too large"},
        {"zero-width png", PngClaiming(0, 10), "bad PNG"},
        {"png claiming more than its data holds", PngClaiming(4000, 4000), "far too short"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedLogCapture log;
        auto tex = Texture::FromEncoded("pic", c.bytes, std::string("bundle x: ") + c.name);
        EXPECT_EQ(tex->Width(), Texture::PLACEHOLDER_SIZE);
        EXPECT_EQ(tex->Height(), Texture::PLACEHOLDER_SIZE);
        EXPECT_EQ(tex->Pixels().size(), 8u * 8u * 4u) << "never an empty texture";
        EXPECT_TRUE(tex->IsPlaceholder());
        EXPECT_NE(tex->DecodeError().find(c.reason), std::string::npos) << tex->DecodeError();
        // Exactly one warning, although several accessors ran on the failed texture.
        EXPECT_EQ(log->Count(LogLevel::Warning, std::string("bundle x: ") + c.name), 1u);
    }
}

TEST(ImageDecoder, RefusesPicturesBeyondTheLimitsBeforeDecoding) {
    ImageLimits limits;
    // 20 x 20 is 400 pixels, over this limit, yet ReadSize still reports the size.
    limits.maxPixels = 100;
    auto png = PngCodec::Encode(20, 20, Checker(20, 20));
    auto jpeg = JpegCodec::Encode(20, 20, Checker(20, 20));
    for (auto* bytes : {&png, &jpeg}) {
        EXPECT_THROW(ImageDecoder::Decode(*bytes, "big", limits), ImageDecodeError);
        EXPECT_EQ(ImageDecoder::ReadSize(*bytes, "big"), (std::pair<int, int>{20, 20}));
    }
}
