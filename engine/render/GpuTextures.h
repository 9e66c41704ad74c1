// The GPU copies of textures: each is uploaded when first drawn and again only when its pixels
// change (a font atlas that grew).
// Thread rule: the render thread (the main thread). Lifetime: owned by the renderer; Clear()
// before the GL context goes.
#pragma once

#include "engine/assets/Texture.h"
#include "engine/scene/Object.h"

#include <cstdint>
#include <unordered_map>

namespace engine {

class GlesDevice;

class GpuTextures {
public:
    explicit GpuTextures(GlesDevice& device) : m_Device(device) {}
    ~GpuTextures();
    GpuTextures(const GpuTextures&) = delete;
    GpuTextures& operator=(const GpuTextures&) = delete;

    // The GL name for texture (null: the 1x1 white one). A texture larger than the GPU allows is
    // not uploaded: it draws as white and is reported once.
    unsigned Get(const Texture* texture);
    // Releases the copies of textures whose asset is gone; the renderer calls it at each draw.
    void Sweep();
    void Clear();
    size_t Count() const { return m_Entries.size(); }
    uint64_t Uploads() const { return m_Uploads; }
    // Bytes of pixels held on the GPU.
    uint64_t Bytes() const { return m_Bytes; }

private:
    struct Entry {
        WeakRef<Texture> texture;
        unsigned name = 0;
        uint64_t revision = 0;
        int width = 0, height = 0;
    };
    unsigned White();
    bool Fits(const Texture& texture);
    void Upload(Entry& entry, const Texture& texture);

    GlesDevice& m_Device;
    std::unordered_map<const Texture*, Entry> m_Entries;
    unsigned m_White = 0;
    uint64_t m_Uploads = 0;
    uint64_t m_Bytes = 0;
};

} // namespace engine
