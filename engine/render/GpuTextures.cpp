/*
 * Keeps one GL texture per drawn texture asset, found by the asset's address and checked against a
 * weak reference, because an address can be reused after its asset dies. Get compares revisions
 * and goes through Fits and Upload when the asset has changed; Sweep drops entries whose asset is
 * gone. m_Bytes counts four bytes a pixel for these entries, so a path that deletes one must also
 * take its size off.
 */
#include "engine/render/GpuTextures.h"

#include "engine/core/Log.h"
#include "engine/render/GlesDevice.h"

namespace engine {

GpuTextures::~GpuTextures() { Clear(); }

// Made on first use and shared by whatever has no texture of its own; it counts in neither m_Bytes
// nor m_Uploads.
unsigned GpuTextures::White() {
    if (!m_White) {
        const uint8_t white[4] = {255, 255, 255, 255};
        m_White = m_Device.CreateTexture(1, 1, white);
    }
    return m_White;
}

bool GpuTextures::Fits(const Texture& texture) {
    const int max = m_Device.MaxTextureSize();
    if (texture.Width() > 0 && texture.Height() > 0 && texture.Width() <= max && texture.Height() <= max) return true;
    Log::Warning("texture \"" + Log::Quote(texture.Name()) + "\" is " + std::to_string(texture.Width()) + " x " +
                 std::to_string(texture.Height()) + " pixels, more than the GPU's " + std::to_string(max) +
                 ": it draws as white");
    return false;
}

void GpuTextures::Upload(Entry& entry, const Texture& texture) {
    const int w = texture.Width(), h = texture.Height();
    if (entry.name && w == entry.width && h == entry.height)
        m_Device.UpdateTexture(entry.name, w, h, texture.Pixels().data());
    else {
        if (entry.name) m_Device.DeleteTexture(entry.name);
        // Name and size are zeroed before the new texture is made, so a throw from CreateTexture
        // leaves no deleted name behind and no bytes to subtract twice. Growing from 256 x 256 to
        // 512 x 512 takes off 262144 bytes and then adds 1048576.
        entry.name = 0;
        m_Bytes -= static_cast<uint64_t>(entry.width) * static_cast<uint64_t>(entry.height) * 4;
        entry.width = entry.height = 0;
        entry.name = m_Device.CreateTexture(w, h, texture.Pixels().data());
        entry.width = w;
        entry.height = h;
        m_Bytes += static_cast<uint64_t>(w) * static_cast<uint64_t>(h) * 4;
    }
    entry.revision = texture.Revision();
    ++m_Uploads;
}

unsigned GpuTextures::Get(const Texture* texture) {
    if (!texture) return White();
    auto it = m_Entries.find(texture);
    if (it != m_Entries.end() && it->second.texture.Get() != texture) {
        // The address belongs to a new texture now; the old copy is stale.
        if (it->second.name) m_Device.DeleteTexture(it->second.name);
        m_Bytes -= static_cast<uint64_t>(it->second.width) * static_cast<uint64_t>(it->second.height) * 4;
        m_Entries.erase(it);
        it = m_Entries.end();
    }
    if (it == m_Entries.end()) {
        Entry entry;
        entry.texture = WeakRef<Texture>(const_cast<Texture*>(texture));
        entry.revision = texture->Revision() + 1; // stale, so that it is uploaded below
        it = m_Entries.emplace(texture, entry).first;
    }
    Entry& entry = it->second;
    // A texture that does not fit still has its revision recorded, so Fits, and its warning, run
    // again only after the pixels change.
    if (entry.revision != texture->Revision()) {
        if (Fits(*texture))
            Upload(entry, *texture);
        else
            entry.revision = texture->Revision();
    }
    return entry.name ? entry.name : White();
}

void GpuTextures::Sweep() {
    for (auto it = m_Entries.begin(); it != m_Entries.end();) {
        if (it->second.texture.Get()) {
            ++it;
            continue;
        }
        if (it->second.name) m_Device.DeleteTexture(it->second.name);
        m_Bytes -= static_cast<uint64_t>(it->second.width) * static_cast<uint64_t>(it->second.height) * 4;
        it = m_Entries.erase(it);
    }
}

// Zeroing m_White lets White make a new one later, and a second Clear finds nothing to delete.
void GpuTextures::Clear() {
    for (auto& [texture, entry] : m_Entries)
        if (entry.name) m_Device.DeleteTexture(entry.name);
    m_Entries.clear();
    m_Bytes = 0;
    if (m_White) m_Device.DeleteTexture(m_White);
    m_White = 0;
}

} // namespace engine
