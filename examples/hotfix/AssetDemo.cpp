/*
 * Walks once through the asset registry and the material cache and logs what each request gave.
 * Run initializes the registry in bundle mode and returns early if that throws, since the later
 * loads go through the registry. After that the steps stand apart: a template, sprite or texture
 * that cannot be had is logged as missing and the tour goes on.
 */
#include "AssetDemo.h"

#include "Core/assets/MaterialManager.h"
#include "Core/assets/ResourceManager.h"
#include "engine/core/Log.h"
#include "engine/routine/Task.h"
#include "engine/scene/GameObject.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/RawImage.h"

#include <exception>
#include <string>

namespace HotFix::Script {

namespace {

void Report(const std::string& what, bool ok) {
    engine::Log::Info("HotFix: asset " + what + (ok ? ": ok" : ": missing"));
}

engine::Task<void> Initialize() { co_await ResourceManager::Instance().InitializeAsync(true); }

} // namespace

void AssetDemo::Run() {
    ResourceManager& resources = ResourceManager::Instance();
    bool initialized = true;
    // InitializeAsync does all its work within the call; awaiting it only hands back its outcome.
    engine::StartTask([&]() -> engine::Task<void> {
        // The routine works on Run's locals by reference and its closure lives only until this
        // statement ends, so the body has to finish within StartTask. Adding a wait for a later
        // frame here would leave both dangling.
        try {
            co_await Initialize();
        } catch (const std::exception& ex) {
            // The exception is handled inside the routine, so this flag is what carries the
            // failure out to Run's early return.
            initialized = false;
            engine::Log::Error(std::string("HotFix: asset registry not initialized: ") + ex.what());
        }
    }());
    if (!initialized) return;
    Report("registry in bundle mode", ResourceManager::IsLoadByBundle && resources.manifest);

    auto lobby = resources.LoadPrefab("Hall", "Lobby");
    Report("template Hall/Lobby", static_cast<bool>(lobby));
    if (lobby) {
        engine::GameObject& hall = lobby->Instantiate();
        engine::Log::Info("HotFix: asset template instantiated as " + hall.Name() + " with " +
                          std::to_string(hall.ChildCount()) + " children");
    }

    auto gray = MaterialManager::LoadMaterial("Hall/Materials", "ImageGray_mat");
    // Same path and name as the line before: a cache hit gives the same record, so comparing the
    // two pointers tells a hit from a second load.
    auto again = MaterialManager::LoadMaterial("Hall/Materials", "ImageGray_mat");
    // A record can exist with an empty material, which is how a name not found in the bundle is
    // cached, so both levels are tested.
    Report("material ImageGray_mat", gray && gray->material);
    engine::Log::Info(std::string("HotFix: asset material second request ") +
                      (again && again == gray ? "served from the cache" : "loaded again"));

    Report("sprite Hall/btn_ok", static_cast<bool>(resources.LoadSprite("Hall", "btn_ok")));
    Report("texture Hall/bg", static_cast<bool>(resources.LoadTexture("Hall", "bg")));

    engine::GameObject& canvas = engine::GameObject::Create("RemoteImageCanvas");
    canvas.AddComponent<engine::Canvas>();
    auto& banner = engine::GameObject::Create("Banner", &canvas).AddComponent<engine::RawImage>();
    // A request can throw within the call, for instance when there is no host to run the fetch.
    // The success line means only that the request was accepted; an image not yet cached arrives
    // later.
    try {
        resources.DownloadActiveRawImage(&banner, "banner.png");
        engine::Log::Info("HotFix: asset remote image banner.png requested");
    } catch (const std::exception& ex) {
        engine::Log::Error(std::string("HotFix: asset remote image not requested: ") + ex.what());
    }
}

} // namespace HotFix::Script
