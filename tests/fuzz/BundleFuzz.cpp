// A whole bundle from downloaded bytes: the ZIP directory, the index and every asset built from
// its entry (pictures decoded, templates and materials parsed). Bad bytes give no bundle or empty
// look-ups, never a crash, a hang or unbounded memory.
#include "engine/assets/AssetBundle.h"
#include "engine/assets/ByteSource.h"
#include "engine/assets/ImageDecoder.h"
#include "engine/assets/Texture.h"
#include "engine/core/Log.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = [] {
        engine::Log::ClearSinks();
        auto& limits = engine::ImageDecoder::DefaultLimits();
        limits.maxWidth = limits.maxHeight = 4096;
        limits.maxPixels = 4u << 20;
        return true;
    }();
    (void)quiet;
    try {
        auto bundle =
            engine::AssetBundle::Open(engine::ByteSource::FromMemory(std::vector<uint8_t>(data, data + size), "fuzz"));
        for (auto& asset : bundle->LoadAllAssets())
            if (auto* t = dynamic_cast<engine::Texture*>(asset.Get())) (void)t->Width();
        bundle->Unload(false);
        engine::AssetStore::Instance().FreeUnused(); // the orphans of this input go with it
    } catch (const std::exception&) {
    }
    return 0;
}
