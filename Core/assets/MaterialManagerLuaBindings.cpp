/*
 * Exposes the material cache to scripts by registering a binder that installs four functions on an
 * interpreter. Loading wraps the cached record in a read-only handle, whose fields are read from
 * the record at each access. The handle shares ownership of the record, so deleting or clearing
 * the cache leaves handles already given out readable.
 */
#include "Core/assets/MaterialManagerLuaBindings.h"

#include "Core/assets/MaterialManager.h"
#include "engine/hotcode/LuaArgs.h"
#include "engine/hotcode/LuaAssetHandle.h"
#include "engine/hotcode/LuaBindings.h"

#include <memory>
#include <stdexcept>
#include <string>

namespace {

using engine::LuaArgs;
using engine::LuaValue;
using engine::LuaValues;

// A record a script received: held as the cache's other receivers hold it, so it never reads as
// gone; its material does once unloaded.
class MaterialResHandle final : public engine::LuaHostObject {
public:
    explicit MaterialResHandle(std::shared_ptr<MaterialRes> record) : m_Record(std::move(record)) {}
    std::string TypeName() const override { return "MaterialRes"; }
    // Each load makes a new handle, so the record's address, not the handle's, tells that two
    // handles stand for one cached material.
    const void* Identity() const override { return m_Record.get(); }
    // The cache's record, kept by the cache whoever asks: nothing of the script's.
    engine::LuaFootprint Footprint() const override { return {}; }
    bool HasMethod(const std::string&) const override { return false; }
    // Keep this list in step with Get, which throws for a name it does not know.
    engine::LuaMembers Members() const override { return {{}, {"name", "path", "material"}}; }
    LuaValues Call(const std::string& method, const LuaValues&) override {
        throw std::invalid_argument("MaterialRes has no method " + method);
    }
    LuaValue Get(const std::string& name) const override {
        if (name == "name") return m_Record->name;
        if (name == "path") return m_Record->path;
        if (name == "material") {
            return engine::LuaAssetHandle::Make(engine::AssetRef<engine::Asset>(m_Record->material));
        }
        throw std::invalid_argument("MaterialRes has no field " + name);
    }
    // Fields stay read-only because the record is shared with the cache: a changed path, for
    // instance, would make later loads and deletes of that material fail their path comparison.
    void Set(const std::string& name, const LuaValue&) override {
        throw std::invalid_argument("MaterialRes." + name + " cannot be assigned");
    }

private:
    std::shared_ptr<MaterialRes> m_Record;
};

void Bind(engine::LuaRuntime& lua) {
    lua.SetFunction("MaterialManager.LoadMaterial", [](const LuaValues& args) {
        const std::string where = "MaterialManager.LoadMaterial";
        // nil is a blank name, which the cache refuses with its own log line.
        const std::string path = LuaArgs::StringOr(args, 0, {}, where);
        const std::string name = LuaArgs::StringOr(args, 1, {}, where);
        auto record = MaterialManager::LoadMaterial(path, name);
        // A refusal still returns one value, nil, so the script can test the result.
        if (!record) return LuaValues{LuaValue{}};
        return LuaValues{engine::LuaObjectPtr(std::make_shared<MaterialResHandle>(std::move(record)))};
    });
    lua.SetFunction("MaterialManager.DeleteMaterials", [](const LuaValues& args) {
        const std::string where = "MaterialManager.DeleteMaterials";
        // Unlike the load, no blank default is supplied here. The references point into args,
        // which outlives this call.
        const std::string& path = LuaArgs::String(args, 0, where);
        const std::string& name = LuaArgs::String(args, 1, where);
        MaterialManager::DeleteMaterials(path, name);
        return LuaValues{};
    });
    lua.SetFunction("MaterialManager.ClearAllMaterials", [](const LuaValues&) {
        // Drops only the cache's own share of each record; a later load of the same name builds a
        // new record, separate from the one an older handle holds.
        MaterialManager::ClearAllMaterials();
        return LuaValues{};
    });
    lua.SetFunction("MaterialManager.Count",
                    [](const LuaValues&) { return LuaValues{static_cast<int64_t>(MaterialManager::Count())}; });
}

} // namespace

void MaterialManagerLuaBindings::Register() { engine::LuaBindings::Add("materials", Bind); }
