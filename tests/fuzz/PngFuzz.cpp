// PNG bytes from a bundle or a server: pixels within the limits or an ImageDecodeError.
#include "ImageFuzz.h"
#include "engine/assets/PngCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return DecodeWithinLimits<engine::PngCodec>(data, size, "fuzz.png");
}
