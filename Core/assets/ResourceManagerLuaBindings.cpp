/*
 * Exposes the resource registry to Lua scripts by adding functions, methods and properties to an
 * interpreter. Each entry checks its arguments through LuaArgs, calls the single ResourceManager
 * instance and turns the result into Lua values: asset handles, arrays of them, or a read-only
 * view of a bundle record. Asynchronous entries hand the registry's task to LuaAwait together with
 * a converter for its result. The work is split into groups of bindings that one binder applies in
 * turn, and that binder is what registration adds under the name "assets".
 */
#include "Core/assets/ResourceManagerLuaBindings.h"

#include "Core/assets/ResourceManager.h"
#include "engine/hotcode/LuaArgs.h"
#include "engine/hotcode/LuaAssetHandle.h"
#include "engine/hotcode/LuaBindings.h"
#include "engine/hotcode/LuaPending.h"
#include "engine/hotcode/LuaSceneComponent.h"
#include "engine/ui/RawImage.h"

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace {

using engine::AssetRef;
using engine::LuaArgs;
using engine::LuaAssetHandle;
using engine::LuaValue;
using engine::LuaValues;

// Joined with a member's name it gives both the path a script calls and the text passed to the
// argument checks, so the two stay the same.
constexpr const char* PREFIX = "ResourceManager.Instance.";

// The instance is looked up at each call, so the bound lambdas hold no pointer to it.
ResourceManager& Rm() { return ResourceManager::Instance(); }

// The typed reference is first converted to a reference to the base Asset, so one kind of handle
// serves every asset type.
template <class T>
LuaValues One(const AssetRef<T>& asset) {
    return {LuaAssetHandle::Make(AssetRef<engine::Asset>(asset))};
}

template <class T>
LuaValues Many(const std::vector<AssetRef<T>>& assets) {
    return {LuaAssetHandle::MakeArray(assets)};
}

// A typed load of (abname, assetname): its synchronous form, and its asynchronous one.
template <class T>
using SyncLoad = AssetRef<T> (ResourceManager::*)(const std::string&, const std::string&);
// The names are taken by value here, unlike in SyncLoad: a task may go on after the script's
// argument list is gone, so it needs strings of its own.
template <class T>
using AsyncLoad = engine::Task<AssetRef<T>> (ResourceManager::*)(std::string, std::string);

// Binds a two-name load under PREFIX + name. The lambda copies the path and the member pointer
// because it outlives this call, and the references it takes into args are used only while the
// call runs.
template <class T>
void BindSync(engine::LuaRuntime& lua, const std::string& name, SyncLoad<T> load) {
    const std::string where = PREFIX + name;
    lua.SetMethod(where, [where, load](const LuaValues& args) {
        const std::string& abname = LuaArgs::String(args, 0, where);
        const std::string& assetname = LuaArgs::String(args, 1, where);
        return One((Rm().*load)(abname, assetname));
    });
}

// The asynchronous twin of BindSync. Here the names are copied out of args and moved into the
// load, whose task then owns them; the second lambda runs on the task's result and needs no
// captures.
template <class T>
void BindAsync(engine::LuaRuntime& lua, const std::string& name, AsyncLoad<T> load) {
    const std::string where = PREFIX + name;
    lua.SetAsyncMethod(where, [where, load](const LuaValues& args) {
        std::string abname = LuaArgs::String(args, 0, where);
        std::string assetname = LuaArgs::String(args, 1, where);
        return engine::LuaAwait((Rm().*load)(std::move(abname), std::move(assetname)),
                                [](const AssetRef<T>& asset) { return One(asset); });
    });
}

// A registry record a script received: the registry's own, kept by it whoever asks, so nothing of
// the script's; its count reads as the registry keeps it.
class BundleRecordHandle final : public engine::LuaHostObject {
public:
    explicit BundleRecordHandle(ResourceManager::BundleRecord record) : m_Record(std::move(record)) {}
    std::string TypeName() const override { return "AssetBundleInfo"; }
    // Each request makes a new handle, so the record's address, not the handle's, tells whether
    // two handles mean the same record.
    const void* Identity() const override { return m_Record.get(); }
    engine::LuaFootprint Footprint() const override { return {}; }
    bool HasMethod(const std::string&) const override { return false; }
    engine::LuaMembers Members() const override { return {{}, {"m_ReferencedCount", "hasBundle"}}; }
    LuaValues Call(const std::string& method, const LuaValues&) override {
        throw std::invalid_argument("AssetBundleInfo has no method " + method);
    }
    LuaValue Get(const std::string& name) const override {
        // Read from the live record at each access: a script that keeps the handle sees the count
        // change with later loads and unloads. Braces are used because they reject a narrowing
        // conversion at compile time.
        if (name == "m_ReferencedCount") return int64_t{m_Record->m_ReferencedCount};
        if (name == "hasBundle") return m_Record->m_AssetBundle != nullptr;
        // The name comes from the script, so at most 200 bytes of it go into the message.
        throw std::invalid_argument("AssetBundleInfo has no field " + name.substr(0, 200));
    }
    void Set(const std::string& name, const LuaValue&) override {
        throw std::invalid_argument("AssetBundleInfo." + name.substr(0, 200) + " cannot be assigned");
    }

private:
    // A shared owner: the record stays readable through this handle even after the registry has
    // dropped it. It does not add to m_ReferencedCount, which only bundle requests and unloads are
    // meant to change.
    ResourceManager::BundleRecord m_Record;
};

LuaValue RecordHandle(ResourceManager::BundleRecord record) {
    // No record becomes an empty value rather than a handle, so the members of BundleRecordHandle
    // can use m_Record without a null check.
    if (!record) return {};
    return engine::LuaObjectPtr(std::make_shared<BundleRecordHandle>(std::move(record)));
}

// At most this many names: the registry tries each in turn for every bundle it loads. The registry
// keeps what a script sets beyond the call, outside the host memory account: each text is bounded.
constexpr size_t MAX_VARIANTS = 64;
// Counted in bytes, not characters, so text in a multi-byte encoding reaches the bound with fewer
// characters.
constexpr size_t MAX_SETTING_BYTES = 1024;

// Gives back the very reference it was passed, so it can wrap an expression in place; the caller
// must use the result while the text still lives. A text of exactly 1024 bytes passes and one of
// 1025 throws.
const std::string& BoundedText(const std::string& text, const std::string& where) {
    if (text.size() > MAX_SETTING_BYTES)
        throw std::invalid_argument(where + " takes at most " + std::to_string(MAX_SETTING_BYTES) + " bytes");
    return text;
}

// The asset type a script names ("sprite", "texture", ...): what the generic loads of every asset
// of a bundle are typed by.
engine::AssetType TypeArg(const LuaValues& args, size_t index, const std::string& where) {
    const std::string& name = LuaArgs::String(args, index, where);
    std::optional<engine::AssetType> type = engine::ParseAssetType(name);
    // An unknown name is an error for the script, not a fall back to some default type.
    if (!type) throw std::invalid_argument(where + ": \"" + name + "\" is not an asset type");
    return *type;
}

// Turns a type known only at run time into a template argument: the matching case calls fn with
// that asset class. The return type is deduced from all the cases together, so fn must return the
// same type for every class listed. A type that parses but has no case here ends in the exception
// below; a new loadable type needs its own case.
template <class Fn>
auto ForType(engine::AssetType type, Fn&& fn) {
    using engine::AssetType;
    switch (type) {
    case AssetType::Texture: return fn.template operator()<engine::Texture>();
    case AssetType::Sprite: return fn.template operator()<engine::Sprite>();
    case AssetType::Material: return fn.template operator()<engine::Material>();
    case AssetType::Shader: return fn.template operator()<engine::Shader>();
    case AssetType::AudioClip: return fn.template operator()<engine::AudioClip>();
    case AssetType::TextAsset: return fn.template operator()<engine::TextAsset>();
    case AssetType::ObjectTemplate: return fn.template operator()<engine::ObjectTemplate>();
    default: break;
    }
    throw std::invalid_argument(std::string("assets of type ") + engine::AssetTypeName(type) +
                                " cannot be loaded by type");
}

void BindRegistry(engine::LuaRuntime& lua) {
    lua.SetProperty(
        "ResourceManager.IsLoadByBundle", [] { return LuaValue(ResourceManager::IsLoadByBundle); },
        [](const LuaValue& value) {
            // The single value is wrapped in a list so that assignments go through the same checks
            // as call arguments; index 0 is then the assigned value.
            ResourceManager::IsLoadByBundle = LuaArgs::Bool({value}, 0, "ResourceManager.IsLoadByBundle");
        });
    lua.SetFunction("ResourceManager.GetAbName", [](const LuaValues& args) {
        return LuaValues{ResourceManager::GetAbName(LuaArgs::String(args, 0, "ResourceManager.GetAbName"))};
    });
    lua.SetMethod(std::string(PREFIX) + "Initialize", [](const LuaValues& args) {
        Rm().Initialize(LuaArgs::Bool(args, 0, std::string(PREFIX) + "Initialize"));
        return LuaValues{};
    });
    lua.SetAsyncMethod(std::string(PREFIX) + "InitializeAsync", [](const LuaValues& args) {
        // The task carries no value, so its converter takes no argument and the script gets an
        // empty result list.
        return engine::LuaAwait(Rm().InitializeAsync(LuaArgs::Bool(args, 0, std::string(PREFIX) + "InitializeAsync")),
                                [] { return LuaValues{}; });
    });
    // A bundle request takes one reference (give it back with UnloadAssetBundle) and answers the
    // registry's record, whose count the script may read.
    lua.SetMethod(std::string(PREFIX) + "LoadAssetBundle", [](const LuaValues& args) {
        return LuaValues{
            RecordHandle(Rm().LoadAssetBundle(LuaArgs::String(args, 0, std::string(PREFIX) + "LoadAssetBundle")))};
    });
    lua.SetAsyncMethod(std::string(PREFIX) + "LoadAssetBundleAsync", [](const LuaValues& args) {
        // The converter runs once the task has its record, so the script receives the same kind of
        // handle as from the synchronous call.
        return engine::LuaAwait(
            Rm().LoadAssetBundleAsync(LuaArgs::String(args, 0, std::string(PREFIX) + "LoadAssetBundleAsync")),
            [](const ResourceManager::BundleRecord& record) { return LuaValues{RecordHandle(record)}; });
    });
    lua.SetMethod(std::string(PREFIX) + "UnloadAssetBundle", [](const LuaValues& args) {
        const std::string where = std::string(PREFIX) + "UnloadAssetBundle";
        const std::string& name = LuaArgs::String(args, 0, where);
        // The second argument may be left out and then counts as false.
        const bool isThorough = LuaArgs::OptionalBool(args, 1, false, where);
        Rm().UnloadAssetBundle(name, isThorough);
        return LuaValues{};
    });
}

// The registry's settings a script may see or choose: the variants in order of preference, the
// unused asset path, and the folder bundles are read from. That folder is read-only here: the
// registry refuses names that leave it, and a sandboxed script does not point its reads elsewhere.
void BindRegistryFields(engine::LuaRuntime& lua) {
    const std::string variants = std::string(PREFIX) + "m_Variants";
    lua.SetProperty(
        variants,
        [] {
            // A new table is filled at each read. A script that changes an entry of it changes
            // only its copy; to change the registry's variants it must assign a whole list.
            auto list = std::make_shared<engine::LuaTable>();
            for (const std::string& v : Rm().m_Variants) list->items.emplace_back(v);
            return LuaValue(engine::LuaTablePtr(list));
        },
        [variants](const LuaValue& value) {
            // All checks come before the move into m_Variants, so a refused list leaves the old
            // one intact. For example, 65 short names fail on the count, and 3 names of which one
            // has 1025 bytes fail in BoundedText.
            std::vector<std::string> list = LuaArgs::StringList({value}, 0, variants);
            if (list.size() > MAX_VARIANTS)
                throw std::invalid_argument("at most " + std::to_string(MAX_VARIANTS) + " variants");
            for (const std::string& v : list) BoundedText(v, variants);
            Rm().m_Variants = std::move(list);
        });
    const std::string assetPath = std::string(PREFIX) + "assetPath";
    lua.SetProperty(
        assetPath, [] { return LuaValue(Rm().assetPath); },
        [assetPath](const LuaValue& value) {
            // BoundedText throws before the assignment takes place, so too long a path leaves the
            // current one unchanged.
            Rm().assetPath = BoundedText(LuaArgs::String({value}, 0, assetPath), assetPath);
        });
    // Only a getter is given, which is what keeps the folder read-only for scripts.
    lua.SetProperty(std::string(PREFIX) + "m_BaseDownloadingURL", [] { return LuaValue(Rm().m_BaseDownloadingURL); });
    lua.SetMethod(std::string(PREFIX) + "ImageFetchesInFlight",
                  [](const LuaValues&) { return LuaValues{static_cast<int64_t>(Rm().ImageFetchesInFlight())}; });
}

void BindGenericLoads(engine::LuaRuntime& lua) {
    const std::string load = std::string(PREFIX) + "LoadAsset";
    lua.SetMethod(load, [load](const LuaValues& args) {
        const std::string& abname = LuaArgs::String(args, 0, load);
        const std::string& assetname = LuaArgs::String(args, 1, load);
        // A missing suffix becomes the empty string. The asset is asked for as the base Asset
        // type, so this entry, unlike the typed loads, does not tie the result to one class.
        const std::string suffix = LuaArgs::StringOr(args, 2, {}, load);
        return One(Rm().LoadAsset<engine::Asset>(abname, assetname, suffix));
    });
    const std::string loadAsync = std::string(PREFIX) + "LoadAssetAsync";
    lua.SetAsyncMethod(loadAsync, [loadAsync](const LuaValues& args) {
        std::string abname = LuaArgs::String(args, 0, loadAsync);
        std::string assetname = LuaArgs::String(args, 1, loadAsync);
        std::string suffix = LuaArgs::StringOr(args, 2, {}, loadAsync);
        return engine::LuaAwait(
            Rm().LoadAssetAsync<engine::Asset>(std::move(abname), std::move(assetname), std::move(suffix)),
            [](const AssetRef<engine::Asset>& asset) { return One(asset); });
    });
    const std::string all = std::string(PREFIX) + "LoadAllAssets";
    lua.SetMethod(all, [all](const LuaValues& args) {
        const std::string abname = LuaArgs::String(args, 0, all);
        // ForType calls the inner lambda before this statement ends, so capturing by reference is
        // sound here. LoadAllAssets is instantiated for the class that matches the type name.
        return ForType(TypeArg(args, 1, all), [&]<class T>() { return Many(Rm().LoadAllAssets<T>(abname)); });
    });
    const std::string allAsync = std::string(PREFIX) + "LoadAllAssetsAsync";
    lua.SetAsyncMethod(allAsync, [allAsync](const LuaValues& args) {
        std::string abname = LuaArgs::String(args, 0, allAsync);
        std::string assetname = LuaArgs::String(args, 1, allAsync);
        // Here the type name is the third argument, after both load names; in LoadAllAssets it is
        // the second. The outer lambda moves from the captured names, which works because ForType
        // calls it at most once and before returning. The converter passed to LuaAwait captures
        // nothing, since it runs when those locals may be gone.
        return ForType(TypeArg(args, 2, allAsync), [&]<class T>() {
            return engine::LuaAwait(Rm().LoadAllAssetsAsync<T>(std::move(abname), std::move(assetname)),
                                    [](const std::vector<AssetRef<T>>& assets) { return Many(assets); });
        });
    });
    const std::string sprites = std::string(PREFIX) + "LoadUISpritesAsync";
    lua.SetAsyncMethod(sprites, [sprites](const LuaValues& args) {
        std::string abname = LuaArgs::String(args, 0, sprites);
        std::string assetname = LuaArgs::String(args, 1, sprites);
        return engine::LuaAwait(Rm().LoadUISpritesAsync(std::move(abname), std::move(assetname)),
                                [](const std::vector<AssetRef<engine::Sprite>>& assets) { return Many(assets); });
    });
    const std::string shader = std::string(PREFIX) + "LoadUnityShaderAsync";
    lua.SetAsyncMethod(shader, [shader](const LuaValues& args) {
        return engine::LuaAwait(Rm().LoadUnityShaderAsync(LuaArgs::String(args, 0, shader)),
                                [](const AssetRef<engine::Shader>& asset) { return One(asset); });
    });
}

// False for an index past the end, so a call with that argument missing takes the single-name
// path, where LuaArgs::String does the checking.
bool IsList(const LuaValues& args, size_t index) {
    return index < args.size() && std::holds_alternative<engine::LuaTablePtr>(args[index]);
}

// LoadPrefab(ab, name) loads one template; LoadPrefab(ab, {names}) preloads every name of the
// list and gives nothing back. The asynchronous list form runs on by itself, so the call returns
// without waiting.
void BindPrefabLoads(engine::LuaRuntime& lua) {
    const std::string load = std::string(PREFIX) + "LoadPrefab";
    lua.SetMethod(load, [load](const LuaValues& args) {
        const std::string& abname = LuaArgs::String(args, 0, load);
        // The kind of the second argument picks the C++ overload: StringList leads to the preload,
        // which returns nothing, and String to the load of one template.
        if (IsList(args, 1)) {
            Rm().LoadPrefab(abname, LuaArgs::StringList(args, 1, load));
            return LuaValues{};
        }
        return One(Rm().LoadPrefab(abname, LuaArgs::String(args, 1, load)));
    });
    const std::string loadAsync = std::string(PREFIX) + "LoadPrefabAsync";
    lua.SetAsyncMethod(loadAsync, [loadAsync](const LuaValues& args) {
        std::string abname = LuaArgs::String(args, 0, loadAsync);
        if (IsList(args, 1)) {
            Rm().LoadPrefabAsync(std::move(abname), LuaArgs::StringList(args, 1, loadAsync));
            // The binding must answer with something awaitable, but the preload gives no task to
            // wait on. A pending value that is already resolved with no results fills that place.
            // Errors inside the preload therefore do not reach the script through this call.
            auto started = std::make_shared<engine::LuaPending>();
            started->Resolve({});
            return started;
        }
        return engine::LuaAwait(Rm().LoadPrefabAsync(std::move(abname), LuaArgs::String(args, 1, loadAsync)),
                                [](const AssetRef<engine::ObjectTemplate>& asset) { return One(asset); });
    });
}

// Each line names the class that fixes the handle conversion, and BindSync or BindAsync rejects at
// compile time a member whose return type does not match it. The prefab loads are bound apart
// because they also accept a list, which these two-string helpers cannot express.
void BindTypedLoads(engine::LuaRuntime& lua) {
    using RM = ResourceManager;
    BindPrefabLoads(lua);
    BindSync<engine::Sprite>(lua, "LoadSprite", &RM::LoadSprite);
    BindAsync<engine::Sprite>(lua, "LoadSpriteAsync", &RM::LoadSpriteAsync);
    BindSync<engine::Texture>(lua, "LoadTexture", &RM::LoadTexture);
    BindAsync<engine::Texture>(lua, "LoadTextureAsync", &RM::LoadTextureAsync);
    BindSync<engine::Material>(lua, "LoadMaterial", &RM::LoadMaterial);
    BindAsync<engine::Material>(lua, "LoadMaterialAsync", &RM::LoadMaterialAsync);
    BindAsync<engine::Shader>(lua, "LoadShaderAsync", &RM::LoadShaderAsync);
    BindSync<engine::AudioClip>(lua, "LoadAudio", &RM::LoadAudio);
    BindAsync<engine::AudioClip>(lua, "LoadAudioAsync", &RM::LoadAudioAsync);
    BindSync<engine::TextAsset>(lua, "LoadTextAsset", &RM::LoadTextAsset);
    BindAsync<engine::TextAsset>(lua, "LoadTextAssetAsync", &RM::LoadTextAssetAsync);
    BindSync<engine::TextAsset>(lua, "LoadJsonAsset", &RM::LoadJsonAsset);
    BindAsync<engine::TextAsset>(lua, "LoadJsonAssetAsync", &RM::LoadJsonAssetAsync);
}

// The image fetch shows its picture in a RawImage the script holds (or an object with one).
void BindImages(engine::LuaRuntime& lua) {
    const std::string where = std::string(PREFIX) + "DownloadActiveRawImage";
    lua.SetMethod(where, [where](const LuaValues& args) {
        // An empty argument list is replaced by an empty value, since args[0] would be out of
        // bounds. The component is then looked up from whatever the script passed.
        auto* image = engine::LuaSceneComponent::ComponentOf<engine::RawImage>(args.empty() ? LuaValue{} : args[0],
                                                                               where, "RawImage");
        if (image == nullptr) throw std::invalid_argument(where + ": argument 1 must be a RawImage");
        const std::string& imageUrl = LuaArgs::String(args, 1, where);
        // The call returns nothing to the script: it starts from a raw pointer to the image and
        // offers no task to wait on.
        Rm().DownloadActiveRawImage(image, imageUrl);
        return LuaValues{};
    });
}

// Applies every group to one interpreter. The groups set different names, so none relies on
// another having run first.
void Bind(engine::LuaRuntime& lua) {
    BindRegistry(lua);
    BindRegistryFields(lua);
    BindImages(lua);
    BindGenericLoads(lua);
    BindTypedLoads(lua);
}

} // namespace

// Only hands over the function pointer; no name is bound until Bind is called with an interpreter.
void ResourceManagerLuaBindings::Register() { engine::LuaBindings::Add("assets", Bind); }
