#include "Core/utils/UtilsSceneLuaBindings.h"

#include "Core/utils/Utils.h"
#include "engine/core/Log.h"
#include "engine/hotcode/LuaArgs.h"
#include "engine/hotcode/LuaBindings.h"
#include "engine/hotcode/LuaSceneComponent.h"
#include "engine/hotcode/LuaSceneObject.h"
#include "engine/scene/Camera.h"
#include "engine/skeleton/SkeletonAnimation.h"
#include "engine/ui/Button.h"
#include "engine/ui/SkeletonGraphic.h"

#include <stdexcept>
#include <string>

namespace {

using engine::LuaArgs;
using engine::LuaSceneComponent;
using engine::LuaSceneObject;
using engine::LuaValue;
using engine::LuaValues;

// An index past the end gives one shared default LuaValue, so a script may leave trailing
// arguments out: with one argument given, index 1 yields NONE. The result refers into args or to
// the static, so it must not be kept longer than args.
const LuaValue& Arg(const LuaValues& args, size_t index) {
    static const LuaValue NONE;
    return index < args.size() ? args[index] : NONE;
}

// An operation on an object that must be there: nil is refused like a destroyed one.
engine::GameObject& RequiredObject(const LuaValues& args, size_t index, const std::string& where) {
    engine::GameObject* object = LuaSceneObject::ObjectOf(Arg(args, index), where);
    if (object == nullptr) {
        // The index counts from zero and the message from one, so index 0 is reported as "argument
        // 1".
        throw std::invalid_argument(where + ": argument " + std::to_string(index + 1) + " must be a GameObject");
    }
    return *object;
}

// Gives a script three separate results rather than a table. Each component becomes a double
// first, so the LuaValue is built from that type whatever the vector stores.
LuaValues Three(const engine::Vector3& v) { return {double{v.x}, double{v.y}, double{v.z}}; }

void BindPositions(engine::LuaRuntime& lua) {
    lua.SetFunction("Utils.getConvertLocalPos", [](const LuaValues& args) {
        const std::string where = "Utils.getConvertLocalPos";
        engine::GameObject& src = RequiredObject(args, 0, where);
        engine::GameObject& des = RequiredObject(args, 1, where);
        return Three(Utils::getConvertLocalPos(&src, &des));
    });
    lua.SetFunction("Utils.getTouchPositionForGameObject", [](const LuaValues& args) {
        const std::string where = "Utils.getTouchPositionForGameObject";
        auto* camera = LuaSceneComponent::ComponentOf<engine::Camera>(Arg(args, 0), where, "Camera");
        if (camera == nullptr) throw std::invalid_argument(where + ": argument 1 must be a Camera");
        return Three(Utils::getTouchPositionForGameObject(camera, &RequiredObject(args, 1, where)));
    });
}

void BindObjects(engine::LuaRuntime& lua) {
    lua.SetFunction("Utils.CloneObject", [](const LuaValues& args) {
        const std::string where = "Utils.CloneObject";
        engine::GameObject& source = RequiredObject(args, 0, where);
        std::string name = LuaArgs::String(args, 1, where);
        if (name.size() > LuaSceneObject::MAX_NAME_BYTES) {
            throw std::invalid_argument(where + ": a name of at most " +
                                        std::to_string(LuaSceneObject::MAX_NAME_BYTES) + " bytes");
        }
        engine::GameObject& copy = args.size() > 2
                                       ? Utils::CloneObject(&source, std::move(name), LuaArgs::Bool(args, 2, where))
                                       : Utils::CloneObject(&source, std::move(name));
        return LuaValues{LuaSceneObject::Made(&copy)};
    });
    lua.SetProperty(
        "Utils.UnityBehaviour", [] { return LuaSceneComponent::Of(Utils::UnityBehaviour().Get()); },
        [](const LuaValue& value) {
            Utils::UnityBehaviour(LuaSceneComponent::ComponentOf(value, "Utils.UnityBehaviour"));
        });
}

void BindButtons(engine::LuaRuntime& lua) {
    // Absent buttons are ignored, as the hub's operations do.
    lua.SetFunction("Utils.OnSetButtonStatusEnable", [](const LuaValues& args) {
        const std::string where = "Utils.OnSetButtonStatusEnable";
        auto* button = LuaSceneComponent::ComponentOf<engine::Button>(Arg(args, 0), where, "Button");
        Utils::OnSetButtonStatusEnable(button, LuaArgs::Bool(args, 1, where));
        return LuaValues{};
    });
    lua.SetFunction("Utils.SetButtonStateEnable", [](const LuaValues& args) {
        const std::string where = "Utils.SetButtonStateEnable";
        engine::GameObject* object = LuaSceneObject::ObjectOf(Arg(args, 0), where);
        const bool isEnable = LuaArgs::Bool(args, 1, where);
        const bool isGray = LuaArgs::OptionalBool(args, 2, true, where);
        Utils::SetButtonStateEnable(object, isEnable, isGray);
        return LuaValues{};
    });
}

// The script's completion callback: its error is logged once and goes no further, so one failing
// callback leaves the animation and the other handlers running.
std::function<void()> Completion(engine::LuaFunctionPtr fn, const std::string& where) {
    // An empty result matters: the play code tests its action before calling it, while a wrapper
    // around a missing function would pass that test and then call through null.
    if (!fn) return nullptr;
    // The closure runs after the Lua call has returned, so it owns the function handle and its own
    // copy of where.
    return [fn = std::move(fn), where] {
        try {
            fn->Call();
        } catch (const std::exception& e) {
            engine::Log::Error(where + " callback: " + e.what());
        }
    };
}

void BindSpine(engine::LuaRuntime& lua) {
    lua.SetFunction("Utils.OnPlaySpine", [](const LuaValues& args) {
        const std::string where = "Utils.OnPlaySpine";
        if (args.empty() || std::holds_alternative<std::monostate>(args[0])) {
            throw std::invalid_argument(where + ": argument 1 must be a SkeletonGraphic, a SkeletonAnimation or a "
                                                "GameObject with one");
        }
        const std::string& name = LuaArgs::String(args, 1, where);
        const bool loop = LuaArgs::OptionalBool(args, 2, false, where);
        std::function<void()> done = Completion(LuaArgs::OptionalFunction(args, 3, where), where);
        const LuaValue& target = Arg(args, 0);
        // A skeleton in the UI or in the scene; an object handle is searched for either.
        engine::Component* component = nullptr;
        if (auto* handle = std::get_if<engine::LuaObjectPtr>(&target);
            handle != nullptr && dynamic_cast<LuaSceneObject*>(handle->get()) != nullptr) {
            engine::GameObject& object = RequiredObject(args, 0, where);
            if (auto* ui = object.GetComponent<engine::SkeletonGraphic>()) {
                component = ui;
            } else {
                component = object.GetComponent<engine::SkeletonAnimation>();
            }
        } else {
            component = LuaSceneComponent::ComponentOf(target, where);
        }
        if (auto* ui = dynamic_cast<engine::SkeletonGraphic*>(component)) {
            Utils::OnPlaySpine(engine::WeakRef<engine::SkeletonGraphic>(ui), name, loop, std::move(done));
        } else if (auto* scene = dynamic_cast<engine::SkeletonAnimation*>(component)) {
            Utils::OnPlaySpine(engine::WeakRef<engine::SkeletonAnimation>(scene), name, loop, std::move(done));
        } else {
            throw std::invalid_argument(where + ": argument 1 must be a SkeletonGraphic, a SkeletonAnimation or a "
                                                "GameObject with one");
        }
        return LuaValues{};
    });
}

void Bind(engine::LuaRuntime& lua) {
    BindPositions(lua);
    BindObjects(lua);
    BindButtons(lua);
    BindSpine(lua);
}

} // namespace

void UtilsSceneLuaBindings::Register() { engine::LuaBindings::Add("utils.scene", Bind); }
