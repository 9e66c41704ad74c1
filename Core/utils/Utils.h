// The utility hub shared by the launcher and the hot-update game logic: hooks through which
// each hands the other services and callbacks, plus shared state and small services.
// Thread rule: main thread only; nothing is locked. Lifetime: static members for the whole
// run; ResetForTests() restores every one to its start value.
#pragma once

#include "Core/config/Version.h"
#include "Core/utils/MulticastFunc.h"
#include "Core/utils/ProgressCallback.h"
#include "engine/hotcode/HotObject.h"
#include "engine/routine/Routine.h"
#include "engine/scene/Component.h"
#include "engine/scene/Object.h"

#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class Utils {
public:
    // Set to true by the boot component when the update flow runs; read by the game logic only.
    static inline bool IsUpdate = false;
    // The host of the hub's routines: the boot component once the game logic has started.
    static inline engine::WeakRef<engine::Component> MainBehaviour;
    // Creates a hot-code object by class name; the boot component appends its reflector.
    static inline MulticastFunc<engine::HotObject(const std::string& className)> Reflect;
    // Called every frame with 0, never the frame time.
    static inline std::function<void(float)> OnUpdate;
    static inline std::function<void()> OnFixUpdate;
    static inline std::function<void()> OnViewUpdate;
    // The running delayed call, if any.
    static inline engine::RoutineHandle delayCor;
    static inline std::function<void(const std::string& listName, std::function<void()> onComplete)> DownLoadGameFiles;
    static inline std::function<void(ProgressCallback)> OnDownLoadGameFiles;
    static inline std::function<void(bool paused)> OnApplicationPauseCallBack;
    // The local version record, set after the update flow ran; empty until then.
    static inline std::optional<Version> version;

    // Lower-case MD5 of the file's bytes (see engine::Md5File for its errors).
    static std::string md5file(const std::string& file);

    // Every static back to its start value: between tests, and when the host program shuts down
    // (the game logic's hooks hold the module's code and must go before it).
    static void Reset();
    static void ResetForTests() { Reset(); }

private:
    friend struct UtilsTestAccess;

    // A second host slot that nothing in the launcher fills or reads.
    static inline engine::WeakRef<engine::Component> unityBehaviour;
    static inline std::vector<std::function<void()>> mUnRegisterEventActions;
    static inline std::unordered_map<int, std::string> mServerCardValueSprite;
};
