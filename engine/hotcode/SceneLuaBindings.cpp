#include "engine/hotcode/SceneLuaBindings.h"

#include "engine/assets/ComponentRegistry.h"
#include "engine/assets/ObjectTemplate.h"
#include "engine/hotcode/LuaAssetHandle.h"
#include "engine/hotcode/LuaBindings.h"
#include "engine/hotcode/LuaSceneComponent.h"
#include "engine/hotcode/LuaSceneObject.h"
#include "engine/runtime/Engine.h"
#include "engine/scene/GameObject.h"

#include <memory>
#include <stdexcept>
#include <vector>

namespace engine {

namespace {

// Objects live outside the interpreter's memory cap: a module keeps this many of its own at most.
// Ten thousand is far beyond a card table's scene and keeps tearing them all down quick.
constexpr size_t MAX_LIVE_OBJECTS = 10'000;

// The objects a module created, so their number stays bounded.
struct CreatedObjects {
    // Weak references, so the record never keeps a destroyed object alive; dead entries stay until
    // Admit sweeps them.
    std::vector<WeakRef<GameObject>> objects;

    // Sweeps only when the list is full, so most creations cost one comparison. With 10'000
    // entries of which 300 are dead, 9'700 remain and the next sweep comes after 300 more
    // creations; with none dead it throws.
    void Admit() {
        if (objects.size() < MAX_LIVE_OBJECTS) return;
        std::erase_if(objects, [](const WeakRef<GameObject>& o) { return !o; });
        if (objects.size() >= MAX_LIVE_OBJECTS) {
            throw std::runtime_error("a module keeps at most " + std::to_string(MAX_LIVE_OBJECTS) +
                                     " objects of its own");
        }
    }
};

// Errors name no function: the binding's call prefixes its own name.
const std::string& TextArg(const LuaValues& args, size_t index) {
    if (index >= args.size() || !std::holds_alternative<std::string>(args[index])) {
        throw std::invalid_argument("argument " + std::to_string(index + 1) + " must be a string");
    }
    return std::get<std::string>(args[index]);
}

Engine& CurrentEngine() {
    Engine* engine = Engine::Current();
    if (engine == nullptr) throw std::runtime_error("no engine is running");
    return *engine;
}

// "Body/Arm/Hand" looks up the root "Body" and asks it for "Arm/Hand". Without a slash, substr(0,
// npos) takes the whole path and the root itself is the result.
GameObject* Find(const std::string& path) {
    const size_t slash = path.find('/');
    GameObject* root = CurrentEngine().FindRoot(std::string_view(path).substr(0, slash));
    if (root == nullptr || slash == std::string::npos) return root;
    return root->FindChild(std::string_view(path).substr(slash + 1));
}

void Bind(LuaRuntime& lua) {
    auto created = std::make_shared<CreatedObjects>();
    lua.SetFunction("Scene.Create", [created](const LuaValues& args) {
        std::string name = TextArg(args, 0);
        GameObject* parent = LuaSceneObject::ObjectOf(args.size() > 1 ? args[1] : LuaValue{}, "Scene.Create");
        if (name.size() > LuaSceneObject::MAX_NAME_BYTES) {
            throw std::invalid_argument("a name is at most " + std::to_string(LuaSceneObject::MAX_NAME_BYTES) +
                                        " bytes");
        }
        LuaSceneObject::RequireDepth(parent, nullptr);
        created->Admit();
        GameObject& object = GameObject::Create(CurrentEngine(), std::move(name), parent);
        created->objects.emplace_back(&object);
        return LuaValues{LuaSceneObject::Made(&object)};
    });
    // A template's tree, as the asset loads hand templates out: the new root counts as one object
    // of the module's, and the tree must fit the nesting bound under its parent.
    lua.SetFunction("Scene.Instantiate", [created](const LuaValues& args) {
        const AssetRef<Asset> asset = LuaAssetHandle::From(args.empty() ? LuaValue{} : args[0]);
        const auto* tpl = dynamic_cast<const ObjectTemplate*>(asset.Get());
        if (tpl == nullptr) throw std::invalid_argument("argument 1 must be an ObjectTemplate");
        GameObject* parent = LuaSceneObject::ObjectOf(args.size() > 1 ? args[1] : LuaValue{}, "Scene.Instantiate");
        created->Admit();
        GameObject& object = tpl->Instantiate(parent);
        try {
            LuaSceneObject::RequireDepth(parent, &object);
        } catch (...) {
            GameObject::Destroy(&object);
            throw;
        }
        created->objects.emplace_back(&object);
        return LuaValues{LuaSceneObject::Of(&object)};
    });
    lua.SetFunction("Scene.Find",
                    [](const LuaValues& args) { return LuaValues{LuaSceneObject::Of(Find(TextArg(args, 0)))}; });
    lua.SetFunction("Scene.Destroy", [](const LuaValues& args) {
        const auto* handle = args.empty() ? nullptr : std::get_if<LuaObjectPtr>(&args[0]);
        if (handle == nullptr || !*handle || !(*handle)->HasMethod("Destroy")) {
            throw std::invalid_argument("argument 1 must be a GameObject or a component");
        }
        if ((*handle)->Identity() != nullptr) (*handle)->Call("Destroy", {});
        return LuaValues{};
    });
    lua.SetFunction("Scene.ComponentTypes", [](const LuaValues&) {
        auto names = std::make_shared<LuaTable>();
        for (std::string& name : ComponentRegistry::Instance().TypeNames()) names->items.emplace_back(std::move(name));
        return LuaValues{LuaTablePtr(names)};
    });
}

} // namespace

void SceneLuaBindings::Register() { LuaBindings::Add("scene", Bind); }

} // namespace engine
