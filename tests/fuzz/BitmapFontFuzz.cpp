// Bitmap-font descriptions arrive in bundles: any bytes must give a font, or a BitmapFontError,
// never a crash, a hang or unbounded memory. A parsed font is also laid out once.
#include "engine/ui/BitmapFontReader.h"
#include "engine/ui/TextGenerator.h"
#include "engine/ui/UIFont.h"
#include "engine/ui/VertexHelper.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    try {
        engine::BitmapFont font = engine::BitmapFontReader::Read("fuzz.fnt", bytes);
        auto ui = engine::UIFont::FromBitmapFont("fuzz", font);
        engine::TextGenerationSettings s;
        s.font = ui.get();
        s.rect = {-50, -50, 100, 100};
        engine::VertexHelper vh;
        engine::TextGenerator::Populate(U"AB g\n\u4e2d", s, vh);
    } catch (const engine::BitmapFontError&) {
    }
    return 0;
}
