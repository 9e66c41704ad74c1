// The utility hub shared by the launcher and the hot-update game logic: hooks through which
// each hands the other services and callbacks, shared state, and small services (routines on the
// hub's host, preferences, one delayed call, cloning, number texts, card image names).
// Thread rule: main thread only; nothing is locked. Lifetime: the static fields are references
// into the hub's slot of engine::ProcessState, for the whole run; Reset() restores their start values.
#pragma once

#include "Core/config/Version.h"
#include "Core/utils/MulticastFunc.h"
#include "Core/utils/ProgressCallback.h"
#include "engine/hotcode/HotObject.h"
#include "engine/routine/Routine.h"
#include "engine/scene/Component.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/Object.h"

#include <cereal/archives/binary.hpp>

#include <any>
#include <cstdint>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace engine {
class Button;
class Camera;
class SkeletonAnimation;
class SkeletonGraphic;
} // namespace engine

class Utils {
public:
    // Set to true by the boot component when the update flow runs; read by the game logic only.
    static bool& IsUpdate;
    // The host of the hub's routines: the boot component once the game logic has started.
    static engine::WeakRef<engine::Component>& MainBehaviour;
    // Creates a hot-code object by class name; the boot component appends its reflector.
    static MulticastFunc<engine::HotObject(const std::string& className)>& Reflect;
    // Called every frame with 0, never the frame time.
    static std::function<void(float)>& OnUpdate;
    static std::function<void()>& OnFixUpdate;
    static std::function<void()>& OnViewUpdate;
    // The running delayed call, if any.
    static engine::RoutineHandle& delayCor;
    static std::function<void(const std::string& listName, std::function<void()> onComplete)>& DownLoadGameFiles;
    static std::function<void(ProgressCallback)>& OnDownLoadGameFiles;
    static std::function<void(bool paused)>& OnApplicationPauseCallBack;
    // The local version record, set after the update flow ran; empty until then.
    static std::optional<Version>& version;

    // Lower-case MD5 of the file's bytes (see engine::Md5File for its errors).
    static std::string md5file(const std::string& file);

    // ---- routines on the hub's host (MainBehaviour) ----
    // Every one of these raises engine::MissingReferenceError while MainBehaviour is unset or
    // destroyed; nothing is started or stopped then.
    static engine::WeakRef<engine::Component> UnityBehaviour() { return unityBehaviour; }
    static void UnityBehaviour(engine::WeakRef<engine::Component> behaviour) { unityBehaviour = std::move(behaviour); }
    // Starts the routine on the host; a name makes it stoppable with StopCoroutine(name).
    static engine::RoutineHandle StartCoroutine(engine::Routine enumerator, std::string name = {});
    // The by-method form: runs method() under the method's name.
    static engine::RoutineHandle StartCoroutine(std::string methodName, const std::function<engine::Routine()>& method);
    static void StopCoroutine(const engine::RoutineHandle& cor);
    static void StopCoroutine(std::string_view name);
    static void StopAllCoroutine();

    // ---- the preference store, passed straight through ----
    static void SetString(const std::string& key, const std::string& value);
    static bool HasKey(const std::string& key);
    // A missing key (or one holding another type) gives value, which defaults to no string.
    static std::optional<std::string> GetString(const std::string& key,
                                                std::optional<std::string> value = std::nullopt);
    static void SetFloat(const std::string& key, float value);
    static float GetFloat(const std::string& key, float value = 0.0f);
    static void SetInt(const std::string& key, int value);
    static int GetInt(const std::string& key, int value = 0);
    static void DeleteKey(const std::string& key);

    // Runs every stored detach callback once, in the order added, and empties the list.
    static void UnRegisterAll();

    // One pending delayed call for the whole app: a new call cancels a waiting one. A call
    // scheduled from inside the delayed callback is kept. Needs MainBehaviour.
    static void DelayToCall(float time, std::function<void()> action);

    // A copy of srcObj (children and components) named objName, a sibling of srcObj at its world
    // position and rotation. Raises engine::MissingReferenceError for an absent srcObj.
    static engine::GameObject& CloneObject(engine::WeakRef<engine::GameObject> srcObj, std::string objName);
    static engine::GameObject& CloneObject(engine::WeakRef<engine::GameObject> srcObj, std::string objName,
                                           bool resetLocalScale);

    // A deep copy through a binary round trip: every object reachable from obj is duplicated and
    // shared pointers that meet inside the graph stay shared in the copy. A type without
    // serialization support does not compile; a polymorphic type that was never registered
    // raises cereal::Exception naming it.
    template <class T>
    static T Clone(const T& obj) {
        std::stringstream stream(std::ios::in | std::ios::out | std::ios::binary);
        {
            cereal::BinaryOutputArchive out(stream);
            out(obj);
        }
        stream.seekg(0);
        T copy{};
        {
            cereal::BinaryInputArchive in(stream);
            in(copy);
        }
        return copy;
    }

    // ---- number texts, positions and card images ----
    // num cut (not rounded) to two decimals, in the engine's default number text.
    static std::string _GMoneyFormatDouble(double num);
    // (a << 24) | (b << 16) | (c << 8) | d; parts above 255 are not masked and spill over.
    static uint32_t VersionValue(uint32_t a, uint32_t b, uint32_t c, uint32_t d);
    // The local position desObj must take to sit exactly where srcObj is. Both need a parent;
    // an object at the root (or an absent one) raises engine::MissingReferenceError.
    static engine::Vector3 getConvertLocalPos(engine::WeakRef<engine::GameObject> srcObj,
                                              engine::WeakRef<engine::GameObject> desObj);
    // The world point under the first touch (else the mouse) at obj's depth in front of camera.
    // An absent camera or object raises engine::MissingReferenceError.
    static engine::Vector3 getTouchPositionForGameObject(engine::WeakRef<engine::Camera> camera,
                                                         engine::WeakRef<engine::GameObject> obj);
    // "Card<suit+1><value:2 digits>" for key = suit*16 + value (suit 0..3, value 1..13), else "".
    static std::string GetCardSpriteValue(int32_t key);
    static std::string GetCardSpritePath() { return "Hall/Textures/GameCard"; }

    // ---- button states ----
    // Sets the button's interactable flag; an absent button is ignored.
    static void OnSetButtonStatusEnable(engine::WeakRef<engine::Button> btn, bool isenable);
    // Enables or disables every button widget in btn and its descendants (inactive ones too) and,
    // with isGray, puts the shared grey material on every active image there. Runs to its end
    // within the call; an error on the way is logged on the main thread, never raised to the caller.
    static void SetButtonStateEnable(engine::WeakRef<engine::GameObject> btn, bool isEnable, bool isGray = true);

    // ---- skeletal animations ----
    // Plays `name` on track 0 (replacing what it played) and attaches a completion handler that
    // calls action at every completion (each loop's end, a one-shot's end) until UnRegisterAll.
    // Each call adds a handler; earlier ones stay. Raises engine::MissingReferenceError for an
    // absent skeleton, before anything is attached or recorded.
    static void OnPlaySpine(engine::WeakRef<engine::SkeletonGraphic> spine, const std::string& name,
                            bool isloop = false, std::function<void()> action = nullptr);
    // The same for a skeleton in the scene rather than in the UI.
    static void OnPlaySpine(engine::WeakRef<engine::SkeletonAnimation> spine, const std::string& name,
                            bool isloop = false, std::function<void()> action = nullptr);

    // Every static back to its start value when the host program shuts down (the game logic's
    // hooks hold the module's code and must go before it).
    static void Reset();

private:
    friend struct UtilsTestAccess;

    // A second host slot that nothing in the launcher fills or reads.
    static engine::WeakRef<engine::Component>& unityBehaviour;
    static std::vector<std::function<void()>>& mUnRegisterEventActions;
    static std::unordered_map<int, std::string>& mServerCardValueSprite;

    static engine::Component& Host();
    // The delayed-call routine: waits tb["time"] seconds of game time, then calls tb["callback"].
    static engine::Routine DelayCall(std::unordered_map<std::string, std::any> tb);
    // num truncated toward zero to scale decimals, cut on its default text form.
    static double DevcimalToString(double num, int scale);
};
