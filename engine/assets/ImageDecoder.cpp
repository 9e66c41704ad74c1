/*
 * Picks a codec from a picture's leading bytes and hands it the whole job. Size reading and
 * decoding share one signature test, so they agree on what counts as a picture, and unrecognised
 * bytes end in an exception naming the source. The size check sits here for a codec to call once
 * it knows the dimensions; the JPEG one does so before it takes pixel memory.
 */
#include "engine/assets/ImageDecoder.h"

#include "engine/assets/JpegCodec.h"
#include "engine/assets/PngCodec.h"

#include <cstring>

namespace engine {

ImageFormat ImageDecoder::Sniff(std::span<const uint8_t> bytes) {
    static const uint8_t PNG[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (bytes.size() >= 8 && std::memcmp(bytes.data(), PNG, 8) == 0) return ImageFormat::Png;
    if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) return ImageFormat::Jpeg;
    return ImageFormat::Unknown;
}

ImageLimits& ImageDecoder::DefaultLimits() {
    // One object serves the whole process. A change made through the reference applies to later
    // calls that leave out their limits argument.
    static ImageLimits limits;
    return limits;
}

void ImageDecoder::CheckLimits(uint64_t width, uint64_t height, const std::string& source, const ImageLimits& limits) {
    if (width == 0 || height == 0)
        throw ImageDecodeError(source + ": the picture has no pixels (" + std::to_string(width) + "x" +
                               std::to_string(height) + ")");
    // The side tests come first, so the 64-bit product cannot overflow once it is reached. With
    // the built-in limits 16384x16384 passes both sides but fails on pixels: 268435456 against
    // 33554432.
    if (width > limits.maxWidth || height > limits.maxHeight || width * height > limits.maxPixels)
        throw ImageDecodeError(source + ": the picture is too large (" + std::to_string(width) + "x" +
                               std::to_string(height) + "; at most " + std::to_string(limits.maxWidth) + "x" +
                               std::to_string(limits.maxHeight) + " and " + std::to_string(limits.maxPixels) +
                               " pixels)");
}

std::pair<int, int> ImageDecoder::ReadSize(std::span<const uint8_t> bytes, const std::string& source,
                                           const ImageLimits& limits) {
    switch (Sniff(bytes)) {
    case ImageFormat::Png: return PngCodec::ReadSize(bytes, source, limits);
    case ImageFormat::Jpeg: return JpegCodec::ReadSize(bytes, source, limits);
    case ImageFormat::Unknown: break;
    }
    throw ImageDecodeError(source + ": not a PNG or JPEG picture");
}

DecodedImage ImageDecoder::Decode(std::span<const uint8_t> bytes, const std::string& source,
                                  const ImageLimits& limits) {
    switch (Sniff(bytes)) {
    case ImageFormat::Png: return PngCodec::Decode(bytes, source, limits);
    case ImageFormat::Jpeg: return JpegCodec::Decode(bytes, source, limits);
    case ImageFormat::Unknown: break;
    }
    throw ImageDecodeError(source + ": not a PNG or JPEG picture");
}

} // namespace engine
