// The registry's instance, initialization, the naming rule and variants, and the look-ups the
// typed loads share.
#include "Core/assets/ResourceManager.h"
#include "engine/core/Log.h"

#include "Core/config/GameConfig.h"
#include "engine/assets/BuiltinResources.h"
#include "engine/core/ProcessState.h"
#include "engine/runtime/Engine.h"

#include <algorithm>
#include <cctype>
#include <climits>

namespace {

// The registry's statics with their start values, held by the process-state owner, which never
// destroys them at exit: the bundles must not outlive the asset store's statics. Declared so that
// a reset ends the instance first and the image cache last.
struct ResourceManagerState {
    RemoteImageCache DownloadRawImage;
    bool IsLoadByBundle = true;
    // Stays last: members are destroyed in reverse order of declaration, so whatever the instance
    // may use while ending has to be declared above it.
    std::unique_ptr<ResourceManager> instance;
};

ResourceManagerState& State() { return engine::ProcessState::Slot<ResourceManagerState>(); }

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The size test comes first because the subtraction would wrap around for a text shorter than the
// suffix.
bool EndsWith(const std::string& text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Keeps empty parts: "a//b" gives "a", "", "b", and an empty text gives one empty part. The result
// therefore has at least one element, which lets RemapVariantName call front() unchecked.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    // Runs one step past the last character so that the final part is pushed as well.
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == separator) {
            parts.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

} // namespace

bool& ResourceManager::IsLoadByBundle = State().IsLoadByBundle;
RemoteImageCache& ResourceManager::DownloadRawImage = State().DownloadRawImage;

ResourceManager& ResourceManager::Instance() {
    std::unique_ptr<ResourceManager>& instance = State().instance;
    if (!instance) instance = std::make_unique<ResourceManager>();
    return *instance;
}

ResourceManager::~ResourceManager() = default;

// Built-in mode changes only the flag and leaves an existing table and base folder alone. Bundle
// mode starts with an empty table.
void ResourceManager::Initialize(bool isLoadByBundle) {
    IsLoadByBundle = isLoadByBundle;
    if (!isLoadByBundle) return;
    // Replacing the table would release its records, and a record's bundle dies with its last
    // owner; a second share is kept so that assets from those bundles stay usable.
    if (bundles)
        for (auto& [key, record] : *bundles) m_DroppedRecords.push_back(record);
    bundles.emplace();
    // The packaged content folder already ends in "/": nothing more is appended to it.
    m_BaseDownloadingURL = GameConfig::IsUpdate ? GameConfig::DataPath() : GameConfig::AppContentPath();
    // Location appends a key directly, so the base has to end in a slash.
    if (m_BaseDownloadingURL.empty() || m_BaseDownloadingURL.back() != '/') m_BaseDownloadingURL += "/";
}

engine::Task<void> ResourceManager::InitializeAsync(bool isLoadByBundle) {
    std::exception_ptr error;
    try {
        InitializeWithManifest(isLoadByBundle);
    } catch (...) {
        error = std::current_exception();
    }
    // The failure is passed as a parameter, not captured: a coroutine copies its parameters into
    // its frame, while the captures of this temporary lambda would be gone once the statement
    // ends.
    return [](std::exception_ptr failure) -> engine::Task<void> {
        if (failure) std::rethrow_exception(failure);
        co_return;
    }(error);
}

// The manifest is assigned only after it was found, so a failure leaves the earlier manifest value
// in place, although the table has already been replaced. On success the reference taken on the
// manifest's bundle is kept.
void ResourceManager::InitializeWithManifest(bool isLoadByBundle) {
    Initialize(isLoadByBundle);
    if (!isLoadByBundle) return;
    BundleRecord record = LoadAssetBundle(engine::BundleManifest::BUNDLE_FILE);
    // A manifest that is there but cannot be read fails with its reason, for the game logic to see.
    auto found = engine::AssetCast<engine::BundleManifest>(
        RequireBundle(*record).LoadAssetOrThrow(engine::BundleManifest::ASSET_NAME, engine::AssetType::BundleManifest));
    if (!found)
        throw std::runtime_error(std::string("the bundle \"StreamingAssets\" holds no asset \"") +
                                 engine::BundleManifest::ASSET_NAME + "\"");
    manifest = found;
}

// With the extension ".unity3d" and the folder "GameRes/", "UI/Main" becomes
// "gameres/ui/main.unity3d". A name that already has the extension is returned as it is, without
// lowering its case.
std::string ResourceManager::GetAbName(const std::string& abname) {
    if (EndsWith(abname, GameConfig::ExtName)) return abname;
    return Lower(std::string(GameConfig::ResourceDir) + abname + GameConfig::ExtName);
}

std::map<std::string, ResourceManager::BundleRecord>& ResourceManager::Table() {
    if (!bundles) throw std::logic_error("the bundle registry has no bundle table: initialize it in bundle mode first");
    return *bundles;
}

std::string ResourceManager::Location(const std::string& key) const {
    bool escapes =
        key.empty() || key.front() == '/' || key.find('\\') != std::string::npos || key.find('\0') != std::string::npos;
    // Only a whole part equal to ".." counts: "a/../b" is refused, while "a..b" passes.
    for (const std::string& part : Split(key, '/'))
        if (part == "..") escapes = true;
    if (escapes)
        throw std::invalid_argument("bundle name \"" + engine::Log::Quote(key, 128) +
                                    "\" refused: it would leave the data folder");
    return m_BaseDownloadingURL + key;
}

// Picks the bundle with the same base name whose variant stands earliest in m_Variants. With
// m_Variants {"hd", "sd"} and bundles {"ui.sd", "ui.hd"}, a request for "ui.sd" first takes index
// 0 at rank 1, then index 1 at rank 0, and returns "ui.hd". The name comes back unchanged without
// a manifest, when it is not in the variant list, or when no candidate's variant is in m_Variants.
std::string ResourceManager::RemapVariantName(const std::string& assetBundleName) const {
    if (!manifest) return assetBundleName;
    const std::vector<std::string>& withVariant = manifest->GetAllAssetBundlesWithVariant();
    if (std::find(withVariant.begin(), withVariant.end(), assetBundleName) == withVariant.end()) return assetBundleName;
    const std::string base = assetBundleName.substr(0, assetBundleName.find('.'));
    long bestFit = INT_MAX;
    long bestIndex = -1;
    for (size_t i = 0; i < withVariant.size(); ++i) {
        std::vector<std::string> parts = Split(withVariant[i], '.');
        if (parts.front() != base) continue;
        long v = -1;
        if (parts.size() > 1) {
            auto at = std::find(m_Variants.begin(), m_Variants.end(), parts[1]);
            if (at != m_Variants.end()) v = at - m_Variants.begin();
        }
        // The strict comparison keeps the first listed bundle when two have the same rank.
        if (v != -1 && v < bestFit) {
            bestFit = v;
            bestIndex = static_cast<long>(i);
        }
    }
    return bestIndex != -1 ? withVariant[static_cast<size_t>(bestIndex)] : assetBundleName;
}

std::vector<std::string> ResourceManager::RecordDependencies(const std::string& name, std::vector<std::string> deps) {
    // An entry left by an earlier registration holds the same list (one manifest, one variant
    // list), so it is kept and the request goes on.
    auto [it, inserted] = m_Dependencies.try_emplace(name, std::move(deps));
    // Only a new list is remapped; a kept one went through this when it was inserted. The caller
    // gets a copy, so later changes to the map do not disturb its loop.
    if (inserted)
        for (std::string& dep : it->second) dep = RemapVariantName(dep);
    return it->second;
}

void ResourceManager::Teardown() {
    if (shared) {
        // Unload has to run before the reset, which destroys the object it is called on.
        shared->Unload(true);
        shared.reset();
    }
    manifest.Reset();
    engine::Log::Info("~ResourceManager was destroy!");
}

void ResourceManager::FreeUnusedAssets() {
    // Does nothing when there is no current engine.
    if (engine::Engine* engine = engine::Engine::Current())
        engine->GetService<engine::BuiltinResources>().UnloadUnusedAssets();
}

// Turns a record without a bundle into an exception, which the single-asset bundle loads log and
// answer with an empty reference, while LoadAllAssets passes it on. The returned reference is
// valid only while the record still owns the bundle.
engine::AssetBundle& ResourceManager::RequireBundle(const AssetBundleInfo& record) {
    if (!record.m_AssetBundle) throw std::runtime_error("the bundle's record holds no loaded bundle");
    return *record.m_AssetBundle;
}

engine::AssetRef<engine::Asset> ResourceManager::FindInRecord(const AssetBundleInfo& record,
                                                              const std::string& assetname,
                                                              std::optional<engine::AssetType> type) {
    return RequireBundle(record).LoadAsset(assetname, type);
}

// Without a current engine the result is empty, the same answer a caller has to handle for an
// asset that was not found.
engine::AssetRef<engine::Asset> ResourceManager::FindBuiltin(const std::string& path,
                                                             std::optional<engine::AssetType> type) {
    engine::Engine* engine = engine::Engine::Current();
    if (!engine) return {};
    return engine->GetService<engine::BuiltinResources>().LoadAsset(path, type);
}

// Lowers the case only and adds no extension, unlike GetAbName.
std::string ResourceManager::LowerAllAssetsKey(const std::string& name) { return Lower(name); }
