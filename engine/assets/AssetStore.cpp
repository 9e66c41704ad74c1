#include "engine/assets/AssetStore.h"

#include "engine/assets/AssetBundle.h"

#include <algorithm>

namespace engine {

AssetStore& AssetStore::Instance() {
    static AssetStore store;
    return store;
}

void AssetStore::Adopt(std::unique_ptr<Asset> asset) {
    if (asset) m_Orphans.push_back(std::move(asset));
}

size_t AssetStore::FreeUnusedOrphans() {
    // Move the unheld ones out first: destroying one may release holds on others.
    std::vector<std::unique_ptr<Asset>> dying;
    for (auto& a : m_Orphans)
        if (a->HolderCount() <= 0) dying.push_back(std::move(a));
    std::erase(m_Orphans, nullptr);
    return dying.size();
}

size_t AssetStore::FreeUnused() {
    size_t total = 0;
    // Each pass frees at least one asset or ends, so the passes are bounded by the asset count.
    for (;;) {
        size_t freed = FreeUnusedOrphans();
        auto owners = m_Owners;
        for (AssetOwner* o : owners) freed += o->FreeUnusedAssets();
        if (freed == 0) break;
        total += freed;
    }
    return total;
}

void AssetStore::AddOwner(AssetOwner* owner) { m_Owners.push_back(owner); }
void AssetStore::RemoveOwner(AssetOwner* owner) { std::erase(m_Owners, owner); }
void AssetStore::AddBundle(AssetBundle* bundle) { m_Bundles.push_back(bundle); }
void AssetStore::RemoveBundle(AssetBundle* bundle) { std::erase(m_Bundles, bundle); }

AssetBundle* AssetStore::FindBundle(std::string_view name) const {
    for (auto it = m_Bundles.rbegin(); it != m_Bundles.rend(); ++it)
        if ((*it)->Name() == name) return *it;
    return nullptr;
}

} // namespace engine
