// The asynchronous registry requests: the dependency walk one request after another, the bundle
// read through a web request, and the wait for a first load already in progress.
#include "Core/assets/ResourceManager.h"
#include "engine/core/Log.h"

#include "Core/assets/Extensions.h"
#include "Core/assets/PendingBundleLoad.h"
#include "engine/device/Application.h"
#include "engine/net/BundleRequest.h"
#include "engine/net/WebRequest.h"

#include <algorithm>

namespace {

std::string Quoted(const std::string& key) { return "\"" + engine::Log::Quote(key, 128) + "\""; }

} // namespace

engine::Task<ResourceManager::BundleRecord> ResourceManager::LoadAssetBundleAsync(std::string abname) {
    // The name is normalised here once, since the table, the list of loads in progress and the
    // chain all compare this key form. The empty chain marks a request from outside, which no
    // other bundle's load is waiting for.
    return LoadAssetBundleAsyncIn(GetAbName(abname), {});
}

// chain: the bundles whose first loads led to this request through their dependency lists.
engine::Task<ResourceManager::BundleRecord> ResourceManager::LoadAssetBundleAsyncIn(std::string key,
                                                                                    std::vector<std::string> chain) {
    // Table() is fetched again after the suspension because other code may have changed it
    // meanwhile; an iterator found before the yield could dangle. The count rises only after the
    // second lookup, so a record that has gone is never counted.
    if (Table().contains(key)) {
        // Give up control once; the record may be gone when this goes on.
        co_await engine::Yield{};
        auto& table = Table();
        auto it = table.find(key);
        if (it == table.end())
            throw std::runtime_error("bundle " + Quoted(key) + " was released while its request waited");
        ++it->second->m_ReferencedCount;
        co_return it->second;
    }
    if (auto found = m_Loading.find(key); found != m_Loading.end()) {
        // Waiting here would never end if this request belongs to the very load it waits for. Say
        // A needs B and B needs A: A's load passes chain {A} to B, B's passes {A, B} back to A,
        // and A is found both in m_Loading and in the chain, so this throws. A key in progress but
        // not in the chain is an unrelated load and may be awaited.
        if (std::find(chain.begin(), chain.end(), key) != chain.end())
            throw std::runtime_error("bundle " + Quoted(key) + " depends on itself (a dependency cycle)");
        // This copy keeps the pending load alive after the loading side erases its entry from
        // m_Loading.
        std::shared_ptr<PendingBundleLoad> pending = found->second;
        co_await *pending;
        // A failed first load fails each request that waited for it with the same exception.
        if (pending->Error()) std::rethrow_exception(pending->Error());
        auto& table = Table();
        auto it = table.find(key);
        if (it == table.end())
            throw std::runtime_error("bundle " + Quoted(key) + " was released while its request waited");
        ++it->second->m_ReferencedCount;
        co_return it->second;
    }
    co_return co_await RegisterFirstLoadAsync(std::move(key), std::move(chain));
}

engine::Task<ResourceManager::BundleRecord> ResourceManager::RegisterFirstLoadAsync(std::string key,
                                                                                    std::vector<std::string> chain) {
    if (chain.size() >= MAX_DEPENDENCY_DEPTH)
        throw std::runtime_error("bundle " + Quoted(key) + ": dependency chain deeper than " +
                                 std::to_string(MAX_DEPENDENCY_DEPTH));
    const std::string location = Location(key);
    engine::Log::Warning("LoadFile::>> " + engine::Log::Quote(location, 1024));
    auto pending = std::make_shared<PendingBundleLoad>(false);
    // Entered before the first suspension, so a second request for this key waits on the pending
    // load instead of starting another read.
    m_Loading[key] = pending;

    BundleRecord record;
    std::exception_ptr error;
    try {
        chain.push_back(key);
        co_await LoadDependenciesAsync(key, chain);
        auto handle = co_await LoadBundleAsync(location);
        record = std::make_shared<AssetBundleInfo>(std::move(handle));
        // emplace leaves an existing record in place and reports false, so a key registered during
        // the awaits above makes this load fail rather than replace a record others may hold.
        if (!Table().emplace(key, record).second)
            throw std::runtime_error("bundle " + Quoted(key) + " was registered while its first load ran");
        ++record->m_ReferencedCount;
    } catch (...) {
        // The error is kept rather than left to propagate, because the cleanup below must run for
        // a failure too; otherwise waiters would never be completed.
        error = std::current_exception();
    }
    // Erased before Complete, so a waiter that asks again does not find a finished load. The
    // comparison with pending leaves another load's entry alone.
    if (auto it = m_Loading.find(key); it != m_Loading.end() && it->second == pending) m_Loading.erase(it);
    pending->Complete(error);
    if (error) std::rethrow_exception(error);
    co_return record;
}

engine::Task<void> ResourceManager::LoadDependenciesAsync(std::string name, std::vector<std::string> chain) {
    // A missing manifest is logged, not thrown: the bundle itself is still read, without its
    // dependencies.
    if (!manifest) {
        engine::Log::Error("Please initialize AssetBundleManifest by calling AssetBundleManager.Initialize()");
        co_return;
    }
    std::vector<std::string> deps = manifest->GetAllDependencies(name);
    if (deps.empty()) co_return;
    // One dependency finishes before the next begins, and each request takes a reference on its
    // bundle. Each gets its own copy of the chain, so siblings do not look like ancestors of one
    // another: two dependencies sharing a third are no cycle.
    for (const std::string& dep : RecordDependencies(name, std::move(deps)))
        co_await LoadAssetBundleAsyncIn(GetAbName(dep), chain);
}

engine::Task<std::unique_ptr<engine::AssetBundle>> ResourceManager::LoadBundleAsync(std::string uri) {
    engine::Log::Warning(engine::Log::Quote(uri, 1024));
    if (engine::Application::Platform() == engine::RuntimePlatform::Android) uri = "jar:file://" + uri;
    engine::BundleRequest request(uri);
    // The request lives in this coroutine's frame, so it outlives the await, as the awaiter
    // requires.
    co_await Extensions::GetAwaiter(engine::WebRequestAsyncOperation(&request.Request()));
    if (!request.Error().empty()) {
        engine::Log::Error(engine::Log::Quote(request.Error(), 512) + " url:" + engine::Log::Quote(uri, 1024));
        // A failed read is a null result, not an exception, so RegisterFirstLoadAsync still
        // registers and counts a record for the key, made from a null handle.
        co_return nullptr;
    }
    co_return request.TakeBundle();
}
