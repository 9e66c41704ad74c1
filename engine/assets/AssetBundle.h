// A bundle: a ZIP archive with the index "bundle.json" and one entry per asset. Opening reads the
// central directory and the index; a look-up reads only its own entry (file or memory) and keeps
// the asset, which knows its bundle. Entry names are never used as paths.
// Thread rule: main thread only. Lifetime: owned by whoever opened it (the bundle registry);
// destroying it without Unload destroys its assets too.
#pragma once

#include "engine/assets/AssetRef.h"
#include "engine/assets/AssetStore.h"
#include "engine/assets/BundleIndex.h"
#include "engine/assets/TemplateDocument.h"
#include "engine/core/Log.h"
#include "engine/scene/Object.h"

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace engine {

class ByteSource;
class ZipDirectory;

class AssetBundle final : public Object, private AssetOwner {
public:
    // Null, with an error logged that names the source and the reason, when the bytes are not a
    // valid bundle (or the file cannot be read).
    static std::unique_ptr<AssetBundle> LoadFromFile(const std::string& path);
    static std::unique_ptr<AssetBundle> LoadFromMemory(std::vector<uint8_t> bytes, std::string source = "memory");
    // The same, throwing BundleError (or std::runtime_error for I/O) instead of logging.
    static std::unique_ptr<AssetBundle> Open(std::unique_ptr<ByteSource> source);
    ~AssetBundle() override;
    AssetBundle(const AssetBundle&) = delete;
    AssetBundle& operator=(const AssetBundle&) = delete;

    const std::string& Name() const { return m_Index.bundle; }
    const std::string& Source() const { return m_SourceName; }
    const BundleIndex& Index() const { return m_Index; }

    bool Contains(std::string_view name) const;
    std::vector<std::string> GetAllAssetNames() const;
    // The asset of that name (and type, when given), or empty when the bundle has none. An entry
    // that cannot be read or parsed gives empty and an error naming the asset and the reason.
    AssetRef<Asset> LoadAsset(std::string_view name, std::optional<AssetType> type = std::nullopt);
    template <class T>
    AssetRef<T> LoadAsset(std::string_view name) {
        return AssetCast<T>(LoadAsset(name, T::TYPE));
    }
    // The same, but an asset the bundle has and cannot load throws BundleError with the reason,
    // for a caller that must tell its own caller why; empty still means the bundle has none.
    AssetRef<Asset> LoadAssetOrThrow(std::string_view name, AssetType type);
    std::vector<AssetRef<Asset>> LoadAllAssets(std::optional<AssetType> type = std::nullopt);
    template <class T>
    std::vector<AssetRef<T>> LoadAllAssets() {
        std::vector<AssetRef<T>> out;
        for (auto& a : LoadAllAssets(T::TYPE)) out.push_back(AssetCast<T>(a));
        return out;
    }

    // Unload(false) only drops the bundle and hands its assets to the AssetStore, where they live
    // until nothing holds them and UnloadUnusedAssets runs.
    // true: destroy every asset loaded from this bundle; false: keep them (see above).
    void Unload(bool unloadAllLoadedObjects);
    bool IsUnloaded() const { return m_Unloaded; }
    size_t LoadedAssetCount() const { return m_Loaded.size(); }

    // Finds what an asset reference of this bundle names: this bundle's own assets, or those
    // of the open bundle it names. Empty when neither has it.
    AssetRef<Asset> Resolve(const TemplateAssetKey& key);

private:
    AssetBundle(std::unique_ptr<ZipDirectory> zip, BundleIndex index, std::string sourceName);
    // Why a look-up that found its entry gave nothing, and how loud that is.
    struct LoadFailure {
        LogLevel level = LogLevel::Error;
        std::string reason;
    };
    AssetRef<Asset> Load(std::string_view name, std::optional<AssetType> type, LoadFailure& failure);
    std::unique_ptr<Asset> Build(const BundleIndexEntry& entry);
    std::vector<uint8_t> ReadEntry(const BundleIndexEntry& entry) const;
    size_t FreeUnusedAssets() override;

    std::unique_ptr<ZipDirectory> m_Zip;
    BundleIndex m_Index;
    std::string m_SourceName;
    std::unordered_map<std::string, size_t> m_ByKey; // name + NUL + type -> index entry
    std::map<std::pair<std::string, int>, std::unique_ptr<Asset>> m_Loaded;
    std::set<std::pair<std::string, int>> m_Loading; // being built now: a reference back is a cycle
    int m_LoadDepth = 0;
    bool m_Unloaded = false;
};

} // namespace engine
