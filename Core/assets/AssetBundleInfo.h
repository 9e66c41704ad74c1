// One registered bundle of the bundle registry: the loaded bundle (empty when the load produced
// none) and the number of outstanding requests for it.
// Thread rule: main thread only. Lifetime: shared by the registry's table and the requests that
// received it; the registry unloads the bundle when the count returns to 0.
#pragma once

#include "engine/assets/AssetBundle.h"

#include <cstdint>
#include <memory>
#include <utility>

class AssetBundleInfo {
public:
    std::unique_ptr<engine::AssetBundle> m_AssetBundle;
    int32_t m_ReferencedCount = 0;

    AssetBundleInfo() = default;
    explicit AssetBundleInfo(std::unique_ptr<engine::AssetBundle> assetBundle)
        : m_AssetBundle(std::move(assetBundle)) {}
};
