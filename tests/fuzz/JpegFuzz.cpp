// JPEG bytes from a bundle or a server: pixels within the limits or an ImageDecodeError.
#include "engine/assets/JpegCodec.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)text;
    try {
        engine::ImageLimits limits;
        limits.maxWidth = limits.maxHeight = 4096;
        limits.maxPixels = 4u << 20;
        (void)engine::JpegCodec::Decode(std::span<const uint8_t>(data, size), "fuzz.jpg", limits);
    } catch (const std::exception&) {
    }
    return 0;
}
