// A material description from a bundle: a material or a BundleError.
#include "engine/assets/MaterialReader.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)text;
    try {
        (void)engine::MaterialReader::References(text, "fuzz.mat.json");
        (void)engine::MaterialReader::Parse("m", text, "fuzz.mat.json", nullptr, nullptr);
    } catch (const std::exception&) {
    }
    return 0;
}
