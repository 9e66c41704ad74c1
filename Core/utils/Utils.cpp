#include "Core/utils/Utils.h"

#include "engine/core/Md5.h"
#include "engine/core/ProcessState.h"

namespace {

// The hub's statics with their start values, held by the process-state owner.
struct UtilsState {
    bool IsUpdate = false;
    engine::WeakRef<engine::Component> MainBehaviour;
    MulticastFunc<engine::HotObject(const std::string& className)> Reflect;
    std::function<void(float)> OnUpdate;
    std::function<void()> OnFixUpdate;
    std::function<void()> OnViewUpdate;
    engine::RoutineHandle delayCor;
    std::function<void(const std::string& listName, std::function<void()> onComplete)> DownLoadGameFiles;
    std::function<void(ProgressCallback)> OnDownLoadGameFiles;
    std::function<void(bool paused)> OnApplicationPauseCallBack;
    std::optional<Version> version;
    engine::WeakRef<engine::Component> unityBehaviour;
    std::vector<std::function<void()>> mUnRegisterEventActions;
    std::unordered_map<int, std::string> mServerCardValueSprite;
};

UtilsState& State() { return engine::ProcessState::Slot<UtilsState>(); }

} // namespace

bool& Utils::IsUpdate = State().IsUpdate;
engine::WeakRef<engine::Component>& Utils::MainBehaviour = State().MainBehaviour;
MulticastFunc<engine::HotObject(const std::string& className)>& Utils::Reflect = State().Reflect;
std::function<void(float)>& Utils::OnUpdate = State().OnUpdate;
std::function<void()>& Utils::OnFixUpdate = State().OnFixUpdate;
std::function<void()>& Utils::OnViewUpdate = State().OnViewUpdate;
engine::RoutineHandle& Utils::delayCor = State().delayCor;
std::function<void(const std::string& listName, std::function<void()> onComplete)>& Utils::DownLoadGameFiles =
    State().DownLoadGameFiles;
std::function<void(ProgressCallback)>& Utils::OnDownLoadGameFiles = State().OnDownLoadGameFiles;
std::function<void(bool paused)>& Utils::OnApplicationPauseCallBack = State().OnApplicationPauseCallBack;
std::optional<Version>& Utils::version = State().version;
engine::WeakRef<engine::Component>& Utils::unityBehaviour = State().unityBehaviour;
std::vector<std::function<void()>>& Utils::mUnRegisterEventActions = State().mUnRegisterEventActions;
std::unordered_map<int, std::string>& Utils::mServerCardValueSprite = State().mServerCardValueSprite;

std::string Utils::md5file(const std::string& file) { return engine::Md5File(file); }

void Utils::Reset() { State() = {}; }
