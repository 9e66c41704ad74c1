// The synchronous registry requests, bundle reads and releases.
#include "Core/assets/ResourceManager.h"
#include "engine/core/Log.h"

#include "Core/assets/PendingBundleLoad.h"
#include "engine/assets/ByteSource.h"

#include <fstream>

namespace {

std::string Quoted(const std::string& key) { return "\"" + engine::Log::Quote(key, 128) + "\""; }

} // namespace

// Follows the same steps as the asynchronous form but cannot wait: a key that is already loading
// is an error. The record comes back with one more reference, which UnloadAssetBundle gives back.
ResourceManager::BundleRecord ResourceManager::LoadAssetBundle(std::string abname) {
    engine::Log::Error("LoadAssetBundle==========");
    // The manifest's own bundle name is used as it stands; other names are first turned into keys.
    if (abname != engine::BundleManifest::BUNDLE_FILE) {
        engine::Log::Error("LoadAssetBundle==========11111");
        abname = GetAbName(abname);
    }
    engine::Log::Error("LoadAssetBundle==========2222");
    const std::string& key = abname;
    auto& table = Table();
    if (auto it = table.find(key); it != table.end()) {
        ++it->second->m_ReferencedCount;
        return it->second;
    }
    if (auto pending = m_Loading.find(key); pending != m_Loading.end()) {
        // A synchronous mark is removed before its load returns, so finding one means that load is
        // further up this call stack, waiting for this very call.
        if (pending->second->Synchronous())
            throw std::runtime_error("bundle " + Quoted(key) + " depends on itself (a dependency cycle)");
        throw std::runtime_error("bundle " + Quoted(key) +
                                 " is being loaded asynchronously: await that load instead of loading it again");
    }
    // m_SyncDepth counts the synchronous loads now nested in one another, the counterpart of the
    // chain's length in the asynchronous walk.
    if (m_SyncDepth >= MAX_DEPENDENCY_DEPTH)
        throw std::runtime_error("bundle " + Quoted(key) + ": dependency chain deeper than " +
                                 std::to_string(MAX_DEPENDENCY_DEPTH));
    // Worked out before the mark is set, so an exception here leaves no state behind.
    const std::string location = Location(key);
    engine::Log::Warning("LoadFile::>> " + engine::Log::Quote(location, 1024));

    m_Loading[key] = std::make_shared<PendingBundleLoad>(true);
    ++m_SyncDepth;
    // Undoes the mark and the depth on return and on exception alike. Without it a failed load
    // would leave its key marked, and later requests would report a cycle. The key it refers to is
    // declared earlier and so outlives it.
    struct Done {
        ResourceManager& self;
        const std::string& key;
        ~Done() {
            --self.m_SyncDepth;
            self.m_Loading.erase(key);
        }
    } done{*this, key};

    // Dependencies come first, so they are registered by the time this bundle is read.
    LoadDependencies(key);
    auto handle = LoadBundle(location);
    auto record = std::make_shared<AssetBundleInfo>(std::move(handle));
    Table().emplace(key, record);
    // Reached only when the steps above succeeded, so a load that throws leaves no record of its
    // own to release.
    ++record->m_ReferencedCount;
    return record;
}

// Recurses through LoadAssetBundle, so a dependency gets a reference of its own and has its own
// dependencies loaded first. Without a manifest it returns and the caller goes on to read the
// bundle.
void ResourceManager::LoadDependencies(const std::string& name) {
    if (!manifest) {
        engine::Log::Error("Please initialize AssetBundleManifest by calling AssetBundleManager.Initialize()");
        return;
    }
    std::vector<std::string> deps = manifest->GetAllDependencies(name);
    if (deps.empty()) return;
    for (const std::string& dep : RecordDependencies(name, std::move(deps))) LoadAssetBundle(dep);
}

std::unique_ptr<engine::AssetBundle> ResourceManager::LoadBundle(const std::string& uri) {
    // Opening first tells an unreadable file (raised) from bytes that are no bundle (empty).
    auto source = engine::ByteSource::OpenFile(uri);
    // Outside bundle mode the open only proves that the file can be read; the source is let go
    // before LoadFromFile takes the path.
    if (!IsLoadByBundle) {
        source.reset();
        return engine::AssetBundle::LoadFromFile(uri);
    }
    // The size is checked before the buffer is allocated, so an oversized file costs no memory.
    const uint64_t size = source->Size();
    if (size > MAX_BUNDLE_FILE_BYTES)
        throw std::runtime_error("bundle file " + engine::Log::Quote(uri, 1024) + " is " + std::to_string(size) +
                                 " bytes, more than the " + std::to_string(MAX_BUNDLE_FILE_BYTES) +
                                 " read into memory");
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    // An empty file skips the read, since data() of an empty vector may be null.
    if (size) source->ReadAt(0, bytes.data(), bytes.size());
    return engine::AssetBundle::LoadFromMemory(std::move(bytes), uri);
}

// References are dropped in bundle mode only, first the bundle's and then those of its recorded
// dependencies; unused assets are freed in both modes.
void ResourceManager::UnloadAssetBundle(const std::string& name, bool isThorough) {
    if (IsLoadByBundle) {
        const std::string key = GetAbName(name);
        UnloadAssetBundle0(key, isThorough);
        UnloadDependencies(key, isThorough);
    }
    FreeUnusedAssets();
}

// Gives back one reference and unloads at zero: a count of 2 drops to 1 and returns, the next call
// reaches 0 and erases the entry. Unknown names are ignored.
void ResourceManager::UnloadAssetBundle0(const std::string& abName, bool isThorough) {
    if (!bundles) return;
    auto it = bundles->find(abName);
    if (it == bundles->end()) return;
    // This copy keeps the record alive while it is unloaded and its table entry erased.
    BundleRecord record = it->second;
    if (--record->m_ReferencedCount > 0) return;
    engine::Log::Info("卸载资源:" + abName);
    if (record->m_AssetBundle) {
        record->m_AssetBundle->Unload(isThorough);
        // Cleared so that others still holding the record see no bundle instead of an unloaded
        // one.
        record->m_AssetBundle.reset();
    }
    bundles->erase(it);
}

void ResourceManager::UnloadDependencies(const std::string& abName, bool isThorough) {
    auto it = m_Dependencies.find(abName);
    if (it == m_Dependencies.end()) return;
    // The list is taken out before the releases, so a repeated call finds none and does not give
    // the same references back twice.
    std::vector<std::string> deps = std::move(it->second);
    m_Dependencies.erase(it);
    for (const std::string& dep : deps) UnloadAssetBundle0(dep, isThorough);
}
