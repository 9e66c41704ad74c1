// Turns encoded picture bytes (PNG, JPEG) into RGBA8 pixels, rows top to bottom, within limits
// on width, height and pixel count checked before any pixel memory is taken. Every failure is
// an ImageDecodeError whose message names the picture's source.
// Thread rule: any thread; no shared state except the default limits (set them before use).
// Lifetime: free functions and values.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace engine {

enum class ImageFormat { Unknown, Png, Jpeg };

struct ImageLimits {
    uint32_t maxWidth = 16384;
    uint32_t maxHeight = 16384;
    uint64_t maxPixels = 4096ull * 4096ull * 2; // 128 MiB of RGBA8
};

struct DecodedImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba; // width * height * 4 bytes
};

class ImageDecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ImageDecoder {
public:
    // By the first bytes (signature), not by a file name.
    static ImageFormat Sniff(std::span<const uint8_t> bytes);
    // Throws ImageDecodeError naming source when the bytes are not a picture within limits.
    static DecodedImage Decode(std::span<const uint8_t> bytes, const std::string& source,
                               const ImageLimits& limits = DefaultLimits());
    // Width and height from the header only, without decoding; throws like Decode.
    static std::pair<int, int> ReadSize(std::span<const uint8_t> bytes, const std::string& source,
                                        const ImageLimits& limits = DefaultLimits());
    static ImageLimits& DefaultLimits();
    // Checks a size against limits; throws ImageDecodeError naming source.
    static void CheckLimits(uint64_t width, uint64_t height, const std::string& source, const ImageLimits& limits);
};

} // namespace engine
