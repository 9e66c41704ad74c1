// The material cache as an interpreted game-logic module sees it: "MaterialManager.LoadMaterial"
// (bundle name, material name) gives the cached record as a handle with "name", "path" and
// "material" (the material's handle, nil when the load found none or it was unloaded), or nil
// after a logged refusal; "DeleteMaterials", "ClearAllMaterials" and "Count" as the cache has them.
// Thread rule: main thread only. Lifetime: Register() adds a binder applied to every interpreter.
#pragma once

class MaterialManagerLuaBindings {
public:
    static void Register();
};
