// Shared materials by name, loaded once through the registry's typed material load and then
// served from memory. One name belongs to one bundle name; asking for it under another is refused.
// Removing or clearing never unloads the material or gives its bundle reference back.
// Thread rule: main thread only. Lifetime: the cache lives in the class's slot of engine::ProcessState.
#pragma once

#include "Core/assets/MaterialRes.h"

#include <map>
#include <memory>
#include <string>

class MaterialManager {
public:
    // The record (cached even when the material was not found), or null after a logged refusal.
    static std::shared_ptr<MaterialRes> LoadMaterial(const std::string& materialPath, const std::string& materialName);
    static void DeleteMaterials(const std::string& materialPath, const std::string& materialName);
    static void ClearAllMaterials();
    static size_t Count() { return _materialDic.size(); }

private:
    // False, with the reason logged, for a blank path or name.
    static bool CheckArguments(const std::string& materialPath, const std::string& materialName);

    static std::map<std::string, std::shared_ptr<MaterialRes>>& _materialDic;
};
