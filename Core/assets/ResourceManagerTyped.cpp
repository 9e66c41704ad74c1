// The typed loads: each one call of a generic load with its type and file-type suffix.
#include "Core/assets/ResourceManager.h"

#include "engine/assets/BuiltinResources.h"
#include "engine/runtime/Engine.h"

#include <algorithm>
#include <cctype>

using engine::AssetRef;
using engine::Task;

AssetRef<engine::ObjectTemplate> ResourceManager::LoadPrefab(const std::string& abname, const std::string& assetname) {
    // The suffix is a separate argument, so callers pass the asset name without a file type.
    return LoadAsset<engine::ObjectTemplate>(abname, assetname, ".prefab");
}
Task<AssetRef<engine::ObjectTemplate>> ResourceManager::LoadPrefabAsync(std::string abname, std::string assetname) {
    // Not a coroutine itself: it returns the generic load's task directly. Both names are moved
    // into that call, so nothing here has to outlive it.
    return LoadAssetAsync<engine::ObjectTemplate>(std::move(abname), std::move(assetname), ".prefab");
}
AssetRef<engine::Sprite> ResourceManager::LoadSprite(const std::string& abname, const std::string& assetname) {
    // Sprites and textures share the suffix ".png"; only the template argument tells the generic
    // load which of the two is wanted.
    return LoadAsset<engine::Sprite>(abname, assetname, ".png");
}
Task<AssetRef<engine::Sprite>> ResourceManager::LoadSpriteAsync(std::string abname, std::string assetname) {
    return LoadAssetAsync<engine::Sprite>(std::move(abname), std::move(assetname), ".png");
}
AssetRef<engine::Texture> ResourceManager::LoadTexture(const std::string& abname, const std::string& assetname) {
    return LoadAsset<engine::Texture>(abname, assetname, ".png");
}
Task<AssetRef<engine::Texture>> ResourceManager::LoadTextureAsync(std::string abname, std::string assetname) {
    return LoadAssetAsync<engine::Texture>(std::move(abname), std::move(assetname), ".png");
}
AssetRef<engine::Material> ResourceManager::LoadMaterial(const std::string& abname, const std::string& assetname) {
    return LoadAsset<engine::Material>(abname, assetname, ".mat");
}
Task<AssetRef<engine::Material>> ResourceManager::LoadMaterialAsync(std::string abname, std::string assetname) {
    return LoadAssetAsync<engine::Material>(std::move(abname), std::move(assetname), ".mat");
}
Task<AssetRef<engine::Shader>> ResourceManager::LoadShaderAsync(std::string abname, std::string assetname) {
    return LoadAssetAsync<engine::Shader>(std::move(abname), std::move(assetname), ".shader");
}

// Looks a shader up by name among the engine's built-in resources, with no bundle involved. It
// gives up control once first, so the engine is read after that pause rather than when the request
// was made. Without a current engine the result is an empty reference, not an error.
Task<AssetRef<engine::Shader>> ResourceManager::LoadUnityShaderAsync(std::string shaderName) {
    co_await engine::Yield{};
    engine::Engine* engine = engine::Engine::Current();
    if (!engine) co_return AssetRef<engine::Shader>();
    co_return engine->GetService<engine::BuiltinResources>().FindShader(shaderName);
}

// Audio has no single file type, so the suffixes are tried in a fixed order and the first hit ends
// the loop. A clip stored only as ".ogg" costs two misses before the third load finds it; if
// ".mp3" and ".wav" both exist, ".mp3" wins. With no match the last, empty reference is returned.
// An exception from a load ends the search at once.
AssetRef<engine::AudioClip> ResourceManager::LoadAudio(const std::string& abname, const std::string& assetname) {
    AssetRef<engine::AudioClip> clip;
    for (const char* suffix : {".mp3", ".wav", ".ogg"}) {
        clip = LoadAsset<engine::AudioClip>(abname, assetname, suffix);
        if (clip) break;
    }
    return clip;
}

Task<AssetRef<engine::AudioClip>> ResourceManager::LoadAudioAsync(std::string abname, std::string assetname) {
    AssetRef<engine::AudioClip> clip;
    for (const char* suffix : {".mp3", ".wav", ".ogg"}) {
        // The names are copied, not moved, because a miss needs them again for the next suffix.
        // Each try is awaited before the next begins, which keeps the order of preference.
        clip = co_await LoadAssetAsync<engine::AudioClip>(abname, assetname, suffix);
        if (clip) break;
    }
    co_return clip;
}

AssetRef<engine::TextAsset> ResourceManager::LoadTextAsset(const std::string& abname, const std::string& assetname) {
    return LoadAsset<engine::TextAsset>(abname, assetname, ".bytes");
}
Task<AssetRef<engine::TextAsset>> ResourceManager::LoadTextAssetAsync(std::string abname, std::string assetname) {
    return LoadAssetAsync<engine::TextAsset>(std::move(abname), std::move(assetname), ".bytes");
}
AssetRef<engine::TextAsset> ResourceManager::LoadJsonAsset(const std::string& abname, const std::string& assetname) {
    // The same asset class as LoadTextAsset, told apart only by the suffix, so a file stored as
    // ".bytes" is not asked for here.
    return LoadAsset<engine::TextAsset>(abname, assetname, ".json");
}
Task<AssetRef<engine::TextAsset>> ResourceManager::LoadJsonAssetAsync(std::string abname, std::string assetname) {
    return LoadAssetAsync<engine::TextAsset>(std::move(abname), std::move(assetname), ".json");
}

Task<std::vector<AssetRef<engine::Sprite>>> ResourceManager::LoadUISpritesAsync(std::string abname,
                                                                                std::string assetname) {
    return LoadAllAssetsAsync<engine::Sprite>(std::move(abname), std::move(assetname));
}

void ResourceManager::LoadPrefab(std::string abName, const std::vector<std::string>& assetNames) {
    // The key is converted once, before the loop, so every name in the list is looked up under the
    // same bundle key.
    abName = LowerAllAssetsKey(abName);
    // Holds the references of the whole batch until the last name is done; they are released when
    // the function returns, as nothing is handed back. Names that give an empty reference are
    // skipped, and an empty list loads nothing.
    std::vector<AssetRef<engine::Asset>> loaded;
    for (const std::string& name : assetNames)
        if (auto asset = LoadAsset<engine::Asset>(abName, name, "")) loaded.push_back(asset);
}

void ResourceManager::LoadPrefabAsync(std::string abName, std::vector<std::string> assetNames) {
    // The task is started and not awaited, so the caller goes on at once and learns neither when
    // it ends nor what it loaded. The key is converted before the task is made.
    engine::StartTask(PreloadAsync(LowerAllAssetsKey(abName), std::move(assetNames)));
}

// Takes its arguments by value because the function that started it has returned by the time it
// resumes; references to the caller's strings would dangle. The names load one after another, and
// the references gathered stay in the coroutine's frame until it ends.
Task<void> ResourceManager::PreloadAsync(std::string abName, std::vector<std::string> assetNames) {
    std::vector<AssetRef<engine::Asset>> loaded;
    for (const std::string& name : assetNames)
        if (auto asset = co_await LoadAssetAsync<engine::Asset>(abName, name, "")) loaded.push_back(asset);
}
