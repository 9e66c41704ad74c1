// A sprite sidecar: sprites inside a 64x64 picture or a BundleError.
#include "engine/assets/SpriteSidecar.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)text;
    try {
        (void)engine::SpriteSidecar::Parse(text, "fuzz.sprite.json", "t", 64, 64);
    } catch (const std::exception&) {
    }
    return 0;
}
