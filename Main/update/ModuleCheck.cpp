#include "Main/update/ModuleCheck.h"

#include "Main/update/ContentPath.h"
#include "Main/update/DownLoadManager.h"

#include "engine/core/Log.h"
#include "engine/core/NumberFormat.h"
#include "engine/prefs/PlayerPrefs.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

namespace {

// A module named like one of the launcher's own keys would overwrite that key's state (a module
// "ZipVersion" would make every start download the package again).
constexpr std::array<std::string_view, 4> RESERVED_KEYS = {"ZipVersion", "My_AndroidId", "My_PromotId", "AndroidId"};

bool IsReservedKey(const std::string& name) {
    for (std::string_view key : RESERVED_KEYS)
        if (name == key) return true;
    return false;
}

} // namespace

engine::Routine ModuleCheck::CheckSubGame(Version version, std::function<void()> action,
                                          std::function<void(float)> action2) {
    engine::Log::Error("开始检查子游戏资源");
    if (!version.moudleList) {
        if (action) action();
        co_return;
    }
    // Shared with the module callbacks, which the check-only pass calls from its own routine.
    struct Progress {
        int32_t smallVersion;
        std::function<void(float)> report;
        float verNum;
        float value = 0.97f;
    };
    auto progress = std::make_shared<Progress>(
        Progress{version.smallVersion, std::move(action2), static_cast<float>(version.moudleList->size())});
    engine::Log::Info("================数字=========" + engine::FormatFloat(progress->verNum));

    for (const MoudleVersion& module : *version.moudleList) {
        engine::Log::Error("检查子游戏:" + engine::Log::Quote(module.gameName));
        auto onModule = [progress, name = module.gameName](bool needUpdate) {
            if (!needUpdate) {
                if (IsReservedKey(name))
                    engine::Log::Error("module \"" + name +
                                       "\" shares its name with a launcher preference; its version is not recorded");
                else
                    engine::PlayerPrefs::SetInt(name, progress->smallVersion);
            }
            engine::Log::Error("子游戏" + engine::Log::Quote(name) + (needUpdate ? " 需要更新" : " 不需要更新"));
            if (!progress->report) return;
            engine::Log::Info("数字=============" + engine::FormatFloat(progress->value));
            progress->value += 0.03f / progress->verNum;
            progress->report(progress->value);
        };
        // The server's record names the module: its list is asked for under the content base URL only.
        if (auto why = ContentPath::ListNameProblem(module.gameName + ".txt")) {
            engine::Log::Error("module \"" + engine::Log::Quote(module.gameName) + "\" is not checked: " + *why);
            onModule(true);
            continue;
        }
        co_await m_Host.StartRoutine(m_Host.CheckSubGameRequestFile(module.gameName + ".txt", onModule),
                                     "CheckSubGameRequestFile");
    }
    if (action) action();
}
