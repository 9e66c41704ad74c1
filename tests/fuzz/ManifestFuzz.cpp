// The bundle manifest from the StreamingAssets bundle: a manifest or a BundleError.
#include "engine/assets/BundleManifest.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)text;
    try {
        (void)engine::BundleManifest::Parse(text, "fuzz.json");
    } catch (const std::exception&) {
    }
    return 0;
}
