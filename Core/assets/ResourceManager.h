// The bundle registry, the typed asset loads and the remote images of the game logic, reached
// through Instance().
// Thread rule: main thread only (every Task resumes there). Lifetime: one instance for the
// process, created on first use and owned by the class's slot of engine::ProcessState.
#pragma once

#include "Core/assets/AssetBundleInfo.h"
#include "Core/assets/RemoteImageCache.h"
#include "engine/assets/AssetBundle.h"
#include "engine/assets/AssetRef.h"
#include "engine/assets/AudioClip.h"
#include "engine/assets/BundleManifest.h"
#include "engine/assets/Material.h"
#include "engine/assets/ObjectTemplate.h"
#include "engine/assets/Shader.h"
#include "engine/assets/Sprite.h"
#include "engine/assets/TextAsset.h"
#include "engine/assets/Texture.h"
#include "engine/core/Log.h"
#include "engine/routine/Routine.h"
#include "engine/routine/Task.h"
#include "engine/scene/Object.h"

#include <cstddef>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

class PendingBundleLoad;

namespace engine {
class RawImage;
}

// Bundle names become registry keys and data-folder files. A bundle loads with the dependencies the
// manifest lists, is counted per request and is unloaded when its count returns to 0. Typed loads,
// synchronous and as Tasks, come from bundles or the built-in resources.
class ResourceManager {
public:
    using BundleRecord = std::shared_ptr<AssetBundleInfo>;

    // How many first loads may nest through dependency lists, and the largest bundle file read
    // whole into memory. The manifest is outside input: a cycle is refused, a chain is bounded.
    static constexpr size_t MAX_DEPENDENCY_DEPTH = 32;
    static constexpr uint64_t MAX_BUNDLE_FILE_BYTES = 512ull << 20;

    static ResourceManager& Instance();

    // The loading mode: bundles from the data folder (true) or the built-in resources (false).
    static bool& IsLoadByBundle;
    // The remote-image cache by full URL.
    static RemoteImageCache& DownloadRawImage;

    std::vector<std::string> m_Variants;
    engine::AssetRef<engine::BundleManifest> manifest;
    std::unique_ptr<engine::AssetBundle> shared;
    std::map<std::string, std::vector<std::string>> m_Dependencies;
    // Absent until Initialize runs in bundle mode.
    std::optional<std::map<std::string, BundleRecord>> bundles;
    std::string assetPath = "GameRes/";
    std::string m_BaseDownloadingURL;

    ResourceManager() = default;
    ~ResourceManager();
    ResourceManager(const ResourceManager&) = delete;
    ResourceManager& operator=(const ResourceManager&) = delete;

    // ---- the registry ----
    void Initialize(bool isLoadByBundle);
    // Initialize, then in bundle mode the manifest from "StreamingAssets". All of it runs within
    // the call; the task only hands back the outcome (awaiting it rethrows a failure).
    engine::Task<void> InitializeAsync(bool isLoadByBundle);
    // A name ending in ".unity3d" is a key already; any other N is lower("GameRes/" + N + ".unity3d").
    static std::string GetAbName(const std::string& abname);

    // Each request takes one reference; give it back with UnloadAssetBundle. Errors are raised:
    // no table, an unreadable file, a name leaving the data folder, a dependency cycle, and (for
    // the synchronous form) a bundle whose asynchronous first load is still pending.
    BundleRecord LoadAssetBundle(std::string abname);
    // A request for a bundle whose first load is pending waits for that load and shares its read.
    engine::Task<BundleRecord> LoadAssetBundleAsync(std::string abname);
    std::unique_ptr<engine::AssetBundle> LoadBundle(const std::string& uri);
    engine::Task<std::unique_ptr<engine::AssetBundle>> LoadBundleAsync(std::string uri);
    void UnloadAssetBundle(const std::string& name, bool isThorough);

    // ---- typed loads (a failure is logged and gives empty) ----
    template <class T>
    engine::AssetRef<T> LoadAsset(const std::string& abname, const std::string& assetname, const std::string& suffix);
    template <class T>
    engine::Task<engine::AssetRef<T>> LoadAssetAsync(std::string abname, std::string assetname, std::string suffix);
    // These two always go through the registry and raise (or fail the task) on any error.
    template <class T>
    std::vector<engine::AssetRef<T>> LoadAllAssets(const std::string& abname);
    template <class T>
    engine::Task<std::vector<engine::AssetRef<T>>> LoadAllAssetsAsync(std::string abname, std::string assetname);

    engine::AssetRef<engine::ObjectTemplate> LoadPrefab(const std::string& abname, const std::string& assetname);
    engine::Task<engine::AssetRef<engine::ObjectTemplate>> LoadPrefabAsync(std::string abname, std::string assetname);
    engine::AssetRef<engine::Sprite> LoadSprite(const std::string& abname, const std::string& assetname);
    engine::Task<engine::AssetRef<engine::Sprite>> LoadSpriteAsync(std::string abname, std::string assetname);
    engine::AssetRef<engine::Texture> LoadTexture(const std::string& abname, const std::string& assetname);
    engine::Task<engine::AssetRef<engine::Texture>> LoadTextureAsync(std::string abname, std::string assetname);
    engine::AssetRef<engine::Material> LoadMaterial(const std::string& abname, const std::string& assetname);
    engine::Task<engine::AssetRef<engine::Material>> LoadMaterialAsync(std::string abname, std::string assetname);
    engine::Task<engine::AssetRef<engine::Shader>> LoadShaderAsync(std::string abname, std::string assetname);
    // The engine's shader of that name, after yielding once; no bundle involved.
    engine::Task<engine::AssetRef<engine::Shader>> LoadUnityShaderAsync(std::string shaderName);
    // Tries ".mp3", ".wav", then ".ogg" (the look-up itself goes by name alone).
    engine::AssetRef<engine::AudioClip> LoadAudio(const std::string& abname, const std::string& assetname);
    engine::Task<engine::AssetRef<engine::AudioClip>> LoadAudioAsync(std::string abname, std::string assetname);
    engine::AssetRef<engine::TextAsset> LoadTextAsset(const std::string& abname, const std::string& assetname);
    engine::Task<engine::AssetRef<engine::TextAsset>> LoadTextAssetAsync(std::string abname, std::string assetname);
    engine::AssetRef<engine::TextAsset> LoadJsonAsset(const std::string& abname, const std::string& assetname);
    engine::Task<engine::AssetRef<engine::TextAsset>> LoadJsonAssetAsync(std::string abname, std::string assetname);
    engine::Task<std::vector<engine::AssetRef<engine::Sprite>>> LoadUISpritesAsync(std::string abname,
                                                                                   std::string assetname);
    // Preloads several assets of one bundle (one reference per name in bundle mode).
    void LoadPrefab(std::string abName, const std::vector<std::string>& assetNames);
    // The same, one after another, running on by itself: nothing to await.
    void LoadPrefabAsync(std::string abName, std::vector<std::string> assetNames);

    // ---- remote images ----
    // Shows GameConfig::DownloadActiveUrl + imageUrl in the widget: at once from the cache, else
    // when its fetch completes (one fetch per URL however many widgets ask meanwhile). Needs the
    // hub's routine host (Utils::MainBehaviour) for a fetch.
    void DownloadActiveRawImage(engine::WeakRef<engine::RawImage> rawImage, const std::string& imageUrl);
    size_t ImageFetchesInFlight() const { return m_ImagesInFlight.size(); }

private:
    std::map<std::string, BundleRecord>& Table();
    // m_BaseDownloadingURL + key, refusing keys that would leave the base folder.
    std::string Location(const std::string& key) const;
    void LoadDependencies(const std::string& name);
    engine::Task<void> LoadDependenciesAsync(std::string name, std::vector<std::string> chain);
    engine::Task<BundleRecord> LoadAssetBundleAsyncIn(std::string key, std::vector<std::string> chain);
    engine::Task<BundleRecord> RegisterFirstLoadAsync(std::string key, std::vector<std::string> chain);
    // The dependency list recorded for name (kept when one is recorded already), remapped.
    std::vector<std::string> RecordDependencies(const std::string& name, std::vector<std::string> deps);
    std::string RemapVariantName(const std::string& assetBundleName) const;
    void UnloadAssetBundle0(const std::string& abName, bool isThorough);
    void UnloadDependencies(const std::string& abName, bool isThorough);
    void Teardown();
    void FreeUnusedAssets();
    void InitializeWithManifest(bool isLoadByBundle);

    engine::Routine DownloadAndSetImage(engine::WeakRef<engine::RawImage> rawImage, std::string url);
    void FinishImageFetch(const std::string& url, engine::Texture* texture, const std::string& error);

    static engine::AssetRef<engine::Asset> FindInRecord(const AssetBundleInfo& record, const std::string& assetname,
                                                        std::optional<engine::AssetType> type);
    static engine::AssetRef<engine::Asset> FindBuiltin(const std::string& path, std::optional<engine::AssetType> type);
    // The engine's common asset type stands for any type.
    template <class T>
    static std::optional<engine::AssetType> AssetTypeOf() {
        if constexpr (std::is_same_v<T, engine::Asset>)
            return std::nullopt;
        else
            return T::TYPE;
    }
    static engine::AssetBundle& RequireBundle(const AssetBundleInfo& record);
    static std::string LowerAllAssetsKey(const std::string& name);
    template <class T>
    static engine::Task<T> Ready(T value) {
        co_return value;
    }
    template <class T>
    engine::Task<engine::AssetRef<T>> LoadAssetFromBundleAsync(std::string abname, std::string assetname);
    engine::Task<void> PreloadAsync(std::string abName, std::vector<std::string> assetNames);

    std::map<std::string, std::shared_ptr<PendingBundleLoad>> m_Loading;
    size_t m_SyncDepth = 0;
    // Records of tables dropped by a later bundle-mode Initialize: their bundles stay loaded.
    std::vector<BundleRecord> m_DroppedRecords;
    std::map<std::string, std::vector<engine::WeakRef<engine::RawImage>>> m_ImagesInFlight;
};

// ---- typed loads: the generic operations ----

template <class T>
engine::AssetRef<T> ResourceManager::LoadAsset(const std::string& abname, const std::string& assetname,
                                               const std::string& /*suffix: the look-up goes by name*/) {
    if (!IsLoadByBundle) return engine::AssetCast<T>(FindBuiltin(abname + "/" + assetname, AssetTypeOf<T>()));
    try {
        BundleRecord record = LoadAssetBundle(abname);
        return engine::AssetCast<T>(FindInRecord(*record, assetname, AssetTypeOf<T>()));
    } catch (const std::exception& ex) {
        engine::Log::Error("资源不存在,名字为" + abname + " assetname:" + assetname + "=====" + ex.what());
        return {};
    }
}

template <class T>
engine::Task<engine::AssetRef<T>> ResourceManager::LoadAssetAsync(std::string abname, std::string assetname,
                                                                  std::string /*suffix*/) {
    // The mode is decided at the call; a built-in look-up is finished before the task is awaited.
    if (!IsLoadByBundle) return Ready(engine::AssetCast<T>(FindBuiltin(abname + "/" + assetname, AssetTypeOf<T>())));
    return LoadAssetFromBundleAsync<T>(std::move(abname), std::move(assetname));
}

template <class T>
engine::Task<engine::AssetRef<T>> ResourceManager::LoadAssetFromBundleAsync(std::string abname, std::string assetname) {
    engine::AssetRef<T> asset;
    try {
        BundleRecord record = co_await LoadAssetBundleAsync(abname);
        asset = engine::AssetCast<T>(FindInRecord(*record, assetname, AssetTypeOf<T>()));
        if (!asset) engine::Log::Error("资源不存在,名字为" + abname + " assetname:" + assetname);
    } catch (const std::exception& ex) {
        engine::Log::Error(ex.what());
    }
    co_return asset;
}

template <class T>
std::vector<engine::AssetRef<T>> ResourceManager::LoadAllAssets(const std::string& abname) {
    BundleRecord record = LoadAssetBundle(LowerAllAssetsKey("GameRes/" + abname));
    return RequireBundle(*record).LoadAllAssets<T>();
}

template <class T>
engine::Task<std::vector<engine::AssetRef<T>>> ResourceManager::LoadAllAssetsAsync(std::string abname,
                                                                                   std::string assetname) {
    BundleRecord record = co_await LoadAssetBundleAsync(LowerAllAssetsKey("GameRes/" + abname + assetname));
    co_return RequireBundle(*record).LoadAllAssets<T>();
}
