/*
 * Looks materials up by name alone and uses the bundle path only as a check, so a second load with
 * the same pair makes no registry request. Loading and deleting both go through the blank-argument
 * check first. The map is a reference into process state, which the static methods share.
 */
#include "Core/assets/MaterialManager.h"

#include "Core/assets/ResourceManager.h"
#include "engine/core/Log.h"
#include "engine/core/ProcessState.h"

#include <algorithm>
#include <cctype>

namespace {

// True for an empty string too, since all_of holds over nothing. The unsigned char parameter
// matters: isspace is undefined for the negative values that UTF-8 bytes can have as plain char.
bool IsBlank(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}

// The cache, held by the process-state owner.
struct MaterialManagerState {
    std::map<std::string, std::shared_ptr<MaterialRes>> _materialDic;
};

} // namespace

std::map<std::string, std::shared_ptr<MaterialRes>>& MaterialManager::_materialDic =
    engine::ProcessState::Slot<MaterialManagerState>()._materialDic;

bool MaterialManager::CheckArguments(const std::string& materialPath, const std::string& materialName) {
    if (IsBlank(materialPath)) {
        engine::Log::Error("材质路径为空");
        return false;
    }
    if (IsBlank(materialName)) {
        engine::Log::Error("材质名字为空");
        return false;
    }
    return true;
}

std::shared_ptr<MaterialRes> MaterialManager::LoadMaterial(const std::string& materialPath,
                                                           const std::string& materialName) {
    if (!CheckArguments(materialPath, materialName)) return nullptr;
    auto it = _materialDic.find(materialName);
    if (it == _materialDic.end()) {
        auto record = std::make_shared<MaterialRes>();
        record->path = materialPath;
        record->name = materialName;
        record->material = ResourceManager::Instance().LoadMaterial(materialPath, materialName);
        // Stored even with an empty material, so later requests get this same record without
        // another load until it is deleted or cleared.
        _materialDic.emplace(materialName, record);
        return record;
    }
    // After "hero" was loaded from "ui/a", asking for "hero" from "ui/b" logs the error below and
    // leaves the cached record as it was.
    if (it->second->path == materialPath) return it->second;
    engine::Log::Error("非相同路径下的材质，请检查");
    return nullptr;
}

void MaterialManager::DeleteMaterials(const std::string& materialPath, const std::string& materialName) {
    if (!CheckArguments(materialPath, materialName)) return;
    auto it = _materialDic.find(materialName);
    if (it == _materialDic.end()) {
        engine::Log::Error("删除材质不在缓存里");
        return;
    }
    if (it->second->path == materialPath)
        _materialDic.erase(it);
    else
        engine::Log::Error("非相同路径下的材质，请检查");
}

void MaterialManager::ClearAllMaterials() { _materialDic.clear(); }
