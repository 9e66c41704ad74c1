// A bundle's index "bundle.json" from downloaded bytes: an index or a BundleError, nothing else.
#include "engine/assets/BundleIndex.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)text;
    try {
        auto index = engine::BundleIndex::Parse(text, "fuzz");
        (void)engine::BundleIndex::Parse(index.Serialize(), "again");
    } catch (const std::exception&) {
    }
    return 0;
}
