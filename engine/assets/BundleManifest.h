// The bundle manifest, the asset "AssetBundleManifest" of the bundle "StreamingAssets": every
// bundle by registry key with its full dependency list (direct and indirect, dependencies before
// dependents) and the keys of the bundles that have variants ("base.variant" names). Parse
// checks that every listed dependency is itself a listed bundle.
// Thread rule: main thread only. Lifetime: an asset.
#pragma once

#include "engine/assets/Asset.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class BundleManifest final : public Asset {
public:
    static constexpr AssetType TYPE = AssetType::BundleManifest;
    static constexpr const char* ASSET_NAME = "AssetBundleManifest";
    static constexpr const char* BUNDLE_FILE = "StreamingAssets";

    struct Record {
        std::string key;
        std::vector<std::string> dependencies;    // direct, as declared
        std::vector<std::string> allDependencies; // direct and indirect, dependencies first
    };

    explicit BundleManifest(std::string name = ASSET_NAME) : Asset(TYPE, std::move(name)) {}
    // Throws BundleError naming source.
    static std::unique_ptr<BundleManifest> Parse(std::string_view json, const std::string& source);
    std::string Serialize() const;

    std::vector<std::string> GetAllAssetBundles() const;
    // Empty for a bundle the manifest does not list.
    std::vector<std::string> GetAllDependencies(std::string_view key) const;
    std::vector<std::string> GetDirectDependencies(std::string_view key) const;
    const std::vector<std::string>& GetAllAssetBundlesWithVariant() const { return m_Variants; }

    void AddBundle(Record record);
    void SetVariants(std::vector<std::string> keys) { m_Variants = std::move(keys); }
    const std::vector<Record>& Records() const { return m_Records; }

private:
    const Record* Find(std::string_view key) const;
    std::vector<Record> m_Records;
    std::vector<std::string> m_Variants;
};

} // namespace engine
