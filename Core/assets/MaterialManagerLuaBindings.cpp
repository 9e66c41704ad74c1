#include "Core/assets/MaterialManagerLuaBindings.h"

#include "Core/assets/MaterialManager.h"
#include "engine/hotcode/LuaArgs.h"
#include "engine/hotcode/LuaAssetHandle.h"
#include "engine/hotcode/LuaBindings.h"
#include "engine/hotcode/LuaObject.h"

#include <memory>
#include <string>

namespace {

using engine::LuaArgs;
using engine::LuaValue;
using engine::LuaValues;

// A record a script received: held as the cache's other receivers hold it.
class MaterialResHandle : public engine::LuaObject {
public:
    MaterialResHandle(std::shared_ptr<const engine::LuaObjectType> type, std::shared_ptr<MaterialRes> record)
        : LuaObject(std::move(type)), m_Record(std::move(record)) {}
    bool Alive() const override { return true; }
    const void* Identity() const override { return m_Record.get(); }
    const MaterialRes& Record() const { return *m_Record; }

private:
    std::shared_ptr<MaterialRes> m_Record;
};

const MaterialRes& RecordOf(engine::LuaObject& object) { return static_cast<MaterialResHandle&>(object).Record(); }

std::shared_ptr<const engine::LuaObjectType> RecordType() {
    static const std::shared_ptr<const engine::LuaObjectType> type = [] {
        auto t = std::make_shared<engine::LuaObjectType>();
        t->name = "MaterialRes";
        t->properties["name"] = [](engine::LuaObject& o) { return LuaValue(RecordOf(o).name); };
        t->properties["path"] = [](engine::LuaObject& o) { return LuaValue(RecordOf(o).path); };
        t->properties["material"] = [](engine::LuaObject& o) {
            return engine::LuaAssetHandle::Make(engine::AssetRef<engine::Asset>(RecordOf(o).material));
        };
        return std::shared_ptr<const engine::LuaObjectType>(t);
    }();
    return type;
}

void Bind(engine::LuaRuntime& lua) {
    lua.SetFunction("MaterialManager.LoadMaterial", [](const LuaValues& args) {
        const std::string where = "MaterialManager.LoadMaterial";
        // nil is a blank name, which the cache refuses with its own log line.
        auto record =
            MaterialManager::LoadMaterial(LuaArgs::StringOr(args, 0, {}, where), LuaArgs::StringOr(args, 1, {}, where));
        if (!record) return LuaValues{LuaValue{}};
        return LuaValues{engine::LuaObjectPtr(std::make_shared<MaterialResHandle>(RecordType(), std::move(record)))};
    });
    lua.SetFunction("MaterialManager.DeleteMaterials", [](const LuaValues& args) {
        const std::string where = "MaterialManager.DeleteMaterials";
        MaterialManager::DeleteMaterials(LuaArgs::String(args, 0, where), LuaArgs::String(args, 1, where));
        return LuaValues{};
    });
    lua.SetFunction("MaterialManager.ClearAllMaterials", [](const LuaValues&) {
        MaterialManager::ClearAllMaterials();
        return LuaValues{};
    });
}

} // namespace

void MaterialManagerLuaBindings::Register() { engine::LuaBindings::Add("materials", Bind); }
