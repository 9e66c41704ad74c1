// The binding table arranged as the writers of the reference need it: one container per table a
// script reaches by name ("Utils", "ResourceManager.Instance") and per kind of handle or record
// ("GameObject", "BrowserInfo"), in the table's order, each with its fields and its callables.
// Thread rule: single-threaded tool. Lifetime: a value built from the static table.
#pragma once

#include "engine/hotcode/LuaApi.h"

#include <string>
#include <vector>

struct LuaApiContainer {
    const engine::LuaApiEntry* row = nullptr; // the Table or Class row
    std::string name;
    // A global table (or one under a global), as opposed to a kind of handle or record.
    bool isTable = false;
    // Property, ReadOnly and HandleField rows, and the tables under this one.
    std::vector<const engine::LuaApiEntry*> fields;
    // Function, Method, Waiting and HandleMethod rows.
    std::vector<const engine::LuaApiEntry*> callables;
};

class LuaApiModel {
public:
    static std::vector<LuaApiContainer> Build();
    // "Utils" of "Utils.SetString", "ResourceManager.Instance" of "ResourceManager.Instance:LoadPrefab".
    static std::string ContainerOf(const std::string& name);
    // "SetString" of "Utils.SetString".
    static std::string MemberOf(const std::string& name);
    // "number; number" as its parts.
    static std::vector<std::string> Results(const engine::LuaApiEntry& entry);
    // A callable's parameter names as the call writes them ("key, value").
    static std::string ParameterList(const engine::LuaApiEntry& entry);
};
