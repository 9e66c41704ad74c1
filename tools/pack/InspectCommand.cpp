// inspect: lists a bundle's assets with their types, entries and sizes; for the manifest bundle,
// its table of bundles with their full dependency lists and the bundles that have variants.
#include "tools/pack/PackCommand.h"

#include "engine/assets/AssetBundle.h"
#include "engine/assets/BundleManifest.h"
#include "engine/assets/ByteSource.h"

#include <iomanip>
#include <iostream>

namespace {

// Joins with single spaces, telling the first item by the still-empty result: "a" and "b" give "a
// b". An empty list gives "-", so a bundle without dependencies or variants still prints something
// in its place.
std::string Join(const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& s : items) out += (out.empty() ? "" : " ") + s;
    return out.empty() ? "-" : out;
}

class InspectCommand final : public PackCommand {
public:
    void Configure(CLI::App& c) override { c.add_option("file", m_File, "a bundle file")->required(); }
    int Run() override {
        auto bundle = engine::AssetBundle::Open(engine::ByteSource::OpenFile(m_File));
        std::cout << "bundle " << bundle->Name() << " (" << bundle->Index().assets.size() << " assets)\n";
        // setw holds only for the next value written, so it is repeated for each column, in the
        // heading and in the rows alike. It pads but does not cut: a name longer than 32
        // characters pushes the rest of its row to the right.
        std::cout << std::left << std::setw(32) << "name" << std::setw(10) << "type" << std::setw(12) << "size"
                  << "entry\n";
        for (const engine::BundleIndexEntry& e : bundle->Index().assets) {
            // A sprite row shows no size of its own and names its texture where other assets show
            // their entry.
            std::string size = e.type == engine::AssetType::Sprite ? "-" : std::to_string(e.size);
            std::string entry = e.type == engine::AssetType::Sprite ? "(sprite of " + e.texture + ")" : e.entry;
            std::cout << std::left << std::setw(32) << e.name << std::setw(10) << engine::AssetTypeName(e.type)
                      << std::setw(12) << size << entry << "\n";
        }
        // The table is printed only when the load by the manifest's fixed asset name yields
        // something; for other bundles the listing above is the whole output.
        if (auto manifest = bundle->LoadAsset<engine::BundleManifest>(engine::BundleManifest::ASSET_NAME)) {
            std::cout << "\nmanifest: bundle | all dependencies (dependencies first)\n";
            for (const auto& r : manifest->Records()) std::cout << r.key << " | " << Join(r.allDependencies) << "\n";
            std::cout << "variants: " << Join(manifest->GetAllAssetBundlesWithVariant()) << "\n";
        }
        return 0;
    }

private:
    std::string m_File;
};

} // namespace

MIRTO_PACK_COMMAND(InspectCommand, "inspect", "list a bundle's assets, or the manifest's table of bundles")
