// Font files arrive in bundles: any bytes must give a face or a FontError, and rendering from a
// face that opened must stay within its bounds, never crash, hang or use unbounded memory.
#include "engine/ui/FontRasterizer.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        engine::FontRasterizer face("fuzz.ttf", std::vector<uint8_t>(data, data + size));
        (void)face.Metrics(16);
        for (char32_t ch : {U'A', U'g', U'\u4e2d'}) (void)face.Render(ch, 16, engine::FontStyle::BoldAndItalic);
    } catch (const engine::FontError&) {
    }
    return 0;
}
