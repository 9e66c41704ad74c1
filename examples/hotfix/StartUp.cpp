#include "StartUp.h"
#include "AssetDemo.h"
#include "UiDemo.h"

#include "Core/utils/Utils.h"
#include "Core/webview/WebViewController.h"
#include "engine/core/Log.h"
#include "engine/hotcode/HotModuleApi.h"

#include <string>

namespace HotFix::Script {

StartUp::StartUp() { engine::Log::Info("HotFix: start-up class created"); }

namespace {
// The sample's stand-in for a login: once the information page has posted its browser record, the
// demo user signs in and the record goes to the device-info service with the user's id.
constexpr const char* DEMO_USER_ID = "42";

void SignInOnceThePageHasReported() {
    if (StartUp::signedIn) return;
    WebViewController* bridge = WebViewController::Ianstance.Get();
    if (!bridge || !bridge->GetBrowserInfo()) return;
    StartUp::signedIn = true;
    engine::Log::Info(std::string("HotFix: user ") + DEMO_USER_ID + " signed in");
    bridge->UpdateCodeUser(DEMO_USER_ID);
}
} // namespace

void StartUp::Start() {
    Utils::OnUpdate = [](float) {
        if (++frames == 1) engine::Log::Info("HotFix: frames reach the game logic");
        SignInOnceThePageHasReported();
    };
    Utils::OnFixUpdate = [] { ++fixedSteps; };
    Utils::OnApplicationPauseCallBack = [](bool paused) {
        engine::Log::Info(paused ? "HotFix: paused" : "HotFix: resumed");
    };
    SignInOnceThePageHasReported();

    if (!Utils::version) {
        // The update flow did not run (or left no record): play with what the data folder holds.
        engine::Log::Info("HotFix: started without a content version");
        return;
    }
    engine::Log::Info("HotFix: started with content version " + std::to_string(Utils::version->smallVersion));
    AssetDemo::Run();
    UiDemo::Run();

    const auto& modules = Utils::version->moudleList;
    if (!modules || modules->empty() || !Utils::DownLoadGameFiles) return;
    const std::string listName = modules->front().gameName + ".txt";
    engine::Log::Info("HotFix: synchronising " + listName);
    Utils::DownLoadGameFiles(listName, [listName] { engine::Log::Info("HotFix: " + listName + " is current"); });
}

} // namespace HotFix::Script

MIRTO_HOTCODE_MODULE(registry) {
    registry.Class<HotFix::Script::StartUp>("HotFix.Script.StartUp").Static("Start", &HotFix::Script::StartUp::Start);
}
