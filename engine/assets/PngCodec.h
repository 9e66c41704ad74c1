// PNG reading and writing on libspng: the only file that sees spng.h is PngCodec.cpp, which maps
// its error codes to messages. Reading checks the header's size against the limits before
// decoding; writing makes RGBA8 files (the packer's tests and benchmarks build pictures with it).
// Thread rule: any thread. Lifetime: free functions.
#pragma once

#include "engine/assets/ImageDecoder.h"

namespace engine {

class PngCodec {
public:
    static std::pair<int, int> ReadSize(std::span<const uint8_t> bytes, const std::string& source,
                                        const ImageLimits& limits);
    static DecodedImage Decode(std::span<const uint8_t> bytes, const std::string& source, const ImageLimits& limits);
    // rgba holds width * height * 4 bytes; throws std::runtime_error on a bad size.
    static std::vector<uint8_t> Encode(int width, int height, std::span<const uint8_t> rgba);
};

} // namespace engine
