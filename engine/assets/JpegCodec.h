// JPEG reading and writing on libjpeg-turbo: the only file that sees turbojpeg.h is JpegCodec.cpp,
// which maps its errors to messages. Reading checks the header's size against the limits first.
// Thread rule: any thread (one decompressor per call). Lifetime: free functions.
#pragma once

#include "engine/assets/ImageDecoder.h"

namespace engine {

class JpegCodec {
public:
    static std::pair<int, int> ReadSize(std::span<const uint8_t> bytes, const std::string& source,
                                        const ImageLimits& limits);
    static DecodedImage Decode(std::span<const uint8_t> bytes, const std::string& source, const ImageLimits& limits);
    // rgba holds width * height * 4 bytes; quality 1 to 100.
    static std::vector<uint8_t> Encode(int width, int height, std::span<const uint8_t> rgba, int quality = 90);
};

} // namespace engine
