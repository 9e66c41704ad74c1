#include "StartUp.h"

#include "Core/utils/Utils.h"
#include "engine/core/Log.h"
#include "engine/hotcode/HotModuleApi.h"

#include <string>

namespace HotFix::Script {

StartUp::StartUp() { engine::Log::Info("HotFix: start-up class created"); }

void StartUp::Start() {
    Utils::OnUpdate = [](float) { ++frames; };
    Utils::OnFixUpdate = [] { ++fixedSteps; };
    Utils::OnApplicationPauseCallBack = [](bool paused) {
        engine::Log::Info(paused ? "HotFix: paused" : "HotFix: resumed");
    };

    if (!Utils::version) {
        // The update flow did not run (or left no record): play with what the data folder holds.
        engine::Log::Info("HotFix: started without a content version");
        return;
    }
    engine::Log::Info("HotFix: started with content version " + std::to_string(Utils::version->smallVersion));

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
