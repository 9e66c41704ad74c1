/*
 * Holds textures in a list ordered by insertion, with a URL index of iterators into it and a
 * running byte total. Insert and Evict must change all three together. Find does not reorder, so
 * age counts from insertion, not last use.
 */
#include "Core/assets/RemoteImageCache.h"

#include "engine/assets/AssetStore.h"

#include <stdexcept>

RemoteImageCache::~RemoteImageCache() = default;

engine::Texture* RemoteImageCache::Find(std::string_view url) const {
    auto it = m_ByUrl.find(std::string(url));
    return it == m_ByUrl.end() ? nullptr : it->second->texture.get();
}

engine::Texture& RemoteImageCache::Insert(const std::string& url, std::unique_ptr<engine::Texture> texture) {
    if (!texture) throw std::invalid_argument("no texture to cache for a remote image");
    // Evicting the old entry first takes its bytes off the total and lets the replacement join as
    // the newest.
    if (auto it = m_ByUrl.find(url); it != m_ByUrl.end()) Evict(it->second);
    Entry entry{url, std::move(texture), 0};
    entry.bytes = entry.texture->ByteSize();
    engine::Texture& added = *entry.texture;
    m_Bytes += entry.bytes;
    m_Entries.push_back(std::move(entry));
    m_ByUrl[url] = std::prev(m_Entries.end());
    Trim(&added);
    return added;
}

void RemoteImageCache::Clear() {
    while (!m_Entries.empty()) Evict(m_Entries.begin());
}

// A widget may still show the texture: the asset store keeps it until nothing holds it.
void RemoteImageCache::Evict(std::list<Entry>::iterator it) {
    m_Bytes -= it->bytes;
    // The index entry goes first because its key is read from the list node, which is erased last.
    m_ByUrl.erase(it->url);
    engine::AssetStore::Instance().Adopt(std::move(it->texture));
    m_Entries.erase(it);
}

void RemoteImageCache::Trim(const engine::Texture* keep) {
    while (!m_Entries.empty() && (m_Entries.size() > m_MaxEntries || m_Bytes > m_MaxBytes)) {
        // The new entry sits at the back, so it reaches the front only when alone. An image over
        // the byte limit therefore stays, and Insert's returned reference remains valid.
        if (m_Entries.front().texture.get() == keep) break;
        Evict(m_Entries.begin());
    }
}
