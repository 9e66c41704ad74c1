// A shader file from a bundle: a shader or a BundleError.
#include "engine/assets/ShaderReader.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)text;
    try {
        auto shader = engine::ShaderReader::Parse("s", text, "fuzz.shader");
        (void)engine::ShaderReader::Parse("s", engine::ShaderReader::Serialize(*shader), "again");
    } catch (const std::exception&) {
    }
    return 0;
}
