// One cached material: its name (the cache key), the bundle name it was loaded from, and the
// material, empty when the load found none.
// Thread rule: main thread only. Lifetime: shared by the material cache and whoever received it.
#pragma once

#include "engine/assets/AssetRef.h"
#include "engine/assets/Material.h"

#include <string>

class MaterialRes {
public:
    std::string name;
    std::string path;
    engine::AssetRef<engine::Material> material;
};
