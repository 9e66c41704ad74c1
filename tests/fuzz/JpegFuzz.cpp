// JPEG bytes from a bundle or a server: pixels within the limits or an ImageDecodeError.
#include "ImageFuzz.h"
#include "engine/assets/JpegCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return DecodeWithinLimits<engine::JpegCodec>(data, size, "fuzz.jpeg");
}
