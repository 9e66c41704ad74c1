// The decoded remote images by full URL. Bounded: past MAX_ENTRIES images or MAX_BYTES of pixels
// the oldest entries leave the cache (a widget still showing one keeps it alive until nothing
// holds it and the engine frees unused assets); a later request for such an image fetches it again.
// Thread rule: main thread only. Lifetime: the registry's static cache, for the process.
#pragma once

#include "engine/assets/Texture.h"

#include <cstddef>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

class RemoteImageCache {
public:
    static constexpr size_t MAX_ENTRIES = 256;
    static constexpr size_t MAX_BYTES = 256u << 20;

    RemoteImageCache() = default;
    RemoteImageCache(size_t maxEntries, size_t maxBytes) : m_MaxEntries(maxEntries), m_MaxBytes(maxBytes) {}
    ~RemoteImageCache();
    RemoteImageCache(const RemoteImageCache&) = delete;
    RemoteImageCache& operator=(const RemoteImageCache&) = delete;

    // The cached texture, or null.
    engine::Texture* Find(std::string_view url) const;
    bool ContainsKey(std::string_view url) const { return Find(url) != nullptr; }
    // Adds (or replaces) the texture under url and returns it; trims the oldest entries after.
    engine::Texture& Insert(const std::string& url, std::unique_ptr<engine::Texture> texture);
    size_t Count() const { return m_Entries.size(); }
    size_t Bytes() const { return m_Bytes; }
    void Clear();

private:
    struct Entry {
        std::string url;
        std::unique_ptr<engine::Texture> texture;
        size_t bytes = 0;
    };
    void Evict(std::list<Entry>::iterator it);
    void Trim(const engine::Texture* keep);

    size_t m_MaxEntries = MAX_ENTRIES;
    size_t m_MaxBytes = MAX_BYTES;
    std::list<Entry> m_Entries; // oldest first
    std::unordered_map<std::string, std::list<Entry>::iterator> m_ByUrl;
    size_t m_Bytes = 0;
};
