// Where assets live that no bundle owns any more (a bundle unloaded without destroying its
// objects hands them here), and the list of everything that owns assets (open bundles, the
// built-in resources), so that FreeUnused can free every asset nothing holds, everywhere.
// Thread rule: main thread only. Lifetime: process-wide; owners register for their lifetime.
#pragma once

#include "engine/assets/Asset.h"

#include <memory>
#include <string_view>
#include <vector>

namespace engine {

class AssetBundle;

class AssetOwner {
public:
    virtual ~AssetOwner() = default;
    // Frees the owned assets whose HolderCount() is 0 and that can be loaded again; the count freed.
    virtual size_t FreeUnusedAssets() = 0;
};

class AssetStore {
public:
    static AssetStore& Instance();

    void Adopt(std::unique_ptr<Asset> asset);
    size_t OrphanCount() const { return m_Orphans.size(); }

    // Frees, until nothing more goes, every unheld asset of every owner and every unheld orphan
    // (freeing a sprite can leave its texture unheld). Returns how many assets were freed.
    size_t FreeUnused();

    void AddOwner(AssetOwner* owner);
    void RemoveOwner(AssetOwner* owner);
    // Open bundles by bundle name, for references between bundles; null when none is open.
    void AddBundle(AssetBundle* bundle);
    void RemoveBundle(AssetBundle* bundle);
    AssetBundle* FindBundle(std::string_view name) const;

private:
    size_t FreeUnusedOrphans();
    std::vector<std::unique_ptr<Asset>> m_Orphans;
    std::vector<AssetOwner*> m_Owners;
    std::vector<AssetBundle*> m_Bundles;
};

} // namespace engine
