// bundles: builds every bundle of a source folder (see BundleSource.h and BundleGraph.h) into
// <out>/<registry key> ("gameres/hall/materials.unity3d"), plus the manifest bundle
// <out>/StreamingAssets holding "AssetBundleManifest". Templates and materials may reference
// assets of their own bundle and of its dependencies only; anything else is an error naming
// both. The same input gives byte-identical output.
#include "tools/pack/BundleGraph.h"
#include "tools/pack/BundleSource.h"
#include "tools/pack/PackCommand.h"
#include "tools/pack/PackFiles.h"
#include "tools/zip/ZipArchiveWriter.h"

#include "engine/assets/BundleIndex.h"
#include "engine/assets/BundleManifest.h"
#include "engine/assets/ImageDecoder.h"
#include "engine/assets/MaterialReader.h"
#include "engine/assets/ShaderReader.h"
#include "engine/assets/TemplateDocument.h"
#include "engine/core/FileUtil.h"
#include "engine/skeleton/SkeletonJson.h"

#include <algorithm>
#include <iostream>
#include <map>

namespace fs = std::filesystem;
using engine::AssetType;

namespace {

// Holds the scanned bundles together with their graph for the whole run. The list does not change
// after construction, so pointers returned by Find stay valid as long as the set lives.
class BundleSet {
public:
    BundleSet(std::vector<SourceBundle> bundles, BundleGraph graph)
        : m_Bundles(std::move(bundles)), m_Graph(std::move(graph)) {}

    // A reference from bundle `from` must name an asset of `from` or of one of its dependencies.
    void CheckReference(const SourceBundle& from, const SourceAsset& user, const engine::TemplateAssetKey& key) const {
        // A key without a bundle name means the bundle the reference stands in.
        std::string target = key.bundle.empty() ? from.name : key.bundle;
        // The start of the message is built up front because both errors below share it.
        std::string what = from.name + "/" + user.entry + " references the " + engine::AssetTypeName(key.type) + " \"" +
                           key.asset + "\" of bundle " + target;
        // A bundle needs no dependency on itself. For others the full list counts, so if A depends
        // on B and B on C, A may reference assets of C directly.
        if (target != from.name) {
            auto deps = m_Graph.AllDependencies(from.name);
            if (std::find(deps.begin(), deps.end(), target) == deps.end())
                throw std::runtime_error(what + ", which is not among the dependencies of " + from.name);
        }
        // The type must match as well as the name: a texture called "coin" does not satisfy a
        // reference to a material called "coin".
        const SourceBundle* b = Find(target);
        if (!b || !b->Find(key.asset, key.type)) throw std::runtime_error(what + ", which has no such asset");
    }

    // Returns null for a name that was not scanned; CheckReference turns that into an error.
    const SourceBundle* Find(const std::string& name) const {
        for (const SourceBundle& b : m_Bundles)
            if (b.name == name) return &b;
        return nullptr;
    }
    const std::vector<SourceBundle>& Bundles() const { return m_Bundles; }
    const BundleGraph& Graph() const { return m_Graph; }

private:
    std::vector<SourceBundle> m_Bundles;
    BundleGraph m_Graph;
};

bool StoreUncompressed(AssetType type, const std::string& encoding) {
    // Pictures and compressed sound gain nothing from deflate; stored, they are read straight.
    return type == AssetType::Texture || encoding == "ogg" || encoding == "mp3";
}

std::string Text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Works in two passes, because the index is the first archive entry yet lists the size of every
// file. The first pass reads and checks the assets and keeps their bytes in memory; the second
// adds them to the archive in the same order. A bad asset throws before any archive bytes are
// returned.
std::vector<uint8_t> BuildBundle(const BundleSet& set, const SourceBundle& bundle) {
    engine::BundleIndex index;
    index.bundle = bundle.name;
    ZipArchiveWriter zip;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> entries;
    for (const SourceAsset& a : bundle.assets) {
        engine::BundleIndexEntry e;
        e.name = a.name;
        e.type = a.type;
        e.encoding = a.encoding;
        // A sprite has no file of its own: it exists only as an index record naming its texture
        // and the rectangle within it. Skipping the rest keeps it from being read from its empty
        // path or given an archive entry.
        if (a.type == AssetType::Sprite) {
            e.texture = a.texture;
            e.rect = a.sprite.rect;
            e.pivot = a.sprite.pivot;
            e.border = a.sprite.border;
            e.pixelsPerUnit = a.sprite.pixelsPerUnit;
            index.assets.push_back(std::move(e));
            continue;
        }
        std::vector<uint8_t> bytes = PackFiles::Read(a.file.string());
        const std::string source = a.file.string();
        switch (a.type) {
        case AssetType::ObjectTemplate: {
            // Stored in canonical form, after every reference was checked.
            engine::TemplateDocument doc = engine::TemplateDocument::Parse(Text(bytes), source);
            for (const auto& key : doc.AssetReferences()) set.CheckReference(bundle, a, key);
            std::string canonical = doc.Serialize();
            // Replaces the bytes read from disk, so the size recorded below is that of the
            // canonical text.
            bytes.assign(canonical.begin(), canonical.end());
            break;
        }
        case AssetType::Material:
            // References are checked before the full parse. The parsed material is discarded: the
            // parse runs only for the errors it raises, and the source bytes are packed unchanged.
            for (const auto& key : engine::MaterialReader::References(Text(bytes), source))
                set.CheckReference(bundle, a, key);
            (void)engine::MaterialReader::Parse(a.name, Text(bytes), source, nullptr, nullptr);
            break;
        case AssetType::Shader: (void)engine::ShaderReader::Parse(a.name, Text(bytes), source); break;
        case AssetType::Texture: (void)engine::ImageDecoder::Decode(bytes, source); break;
        // A description the launcher would refuse is refused here, naming the file.
        case AssetType::Skeleton: (void)engine::SkeletonJson::Read(Text(bytes), source); break;
        default: break;
        }
        for (auto& [file, texture] : a.pages) e.pages.push_back({file, texture});
        e.entry = a.entry;
        // Must come after the switch, which may rewrite the bytes, and before they are moved into
        // the list. It is the size before any compression.
        e.size = bytes.size();
        index.assets.push_back(std::move(e));
        // Takes the name from the asset, since e has just been moved away.
        entries.emplace_back(a.entry, std::move(bytes));
    }
    zip.Add(engine::BundleIndex::ENTRY, index.Serialize());
    for (size_t i = 0; i < entries.size(); ++i) {
        // Positions in the two lists differ once there are sprites: with one sprite ahead of a
        // text, entries[0] belongs to index.assets[1]. So the record is looked up by entry name.
        // It is found for each file, because the first pass added both together, and sprite
        // records carry no entry name.
        const engine::BundleIndexEntry* e = nullptr;
        for (const auto& x : index.assets)
            if (x.entry == entries[i].first) e = &x;
        zip.Add(entries[i].first, entries[i].second,
                StoreUncompressed(e->type, e->encoding) ? ZipCompression::Store : ZipCompression::DeflateIfSmaller);
    }
    return zip.Finish();
}

// Describes every bundle by registry key, the same key its output file is written under, so a
// reader can go from a record to the file. The full dependency list keeps the graph's order,
// dependencies first.
std::vector<uint8_t> BuildManifest(const BundleSet& set) {
    engine::BundleManifest manifest;
    std::vector<std::string> variants;
    for (const SourceBundle& b : set.Bundles()) {
        engine::BundleManifest::Record r;
        r.key = BundleGraph::Key(b.name);
        for (const std::string& d : set.Graph().DirectDependencies(b.name))
            r.dependencies.push_back(BundleGraph::Key(d));
        for (const std::string& d : set.Graph().AllDependencies(b.name))
            r.allDependencies.push_back(BundleGraph::Key(d));
        manifest.AddBundle(std::move(r));
        if (set.Graph().VariantBundles().count(b.name)) variants.push_back(BundleGraph::Key(b.name));
    }
    manifest.SetVariants(variants);
    // The manifest is packed like any other bundle, as an archive with an index, here of a single
    // asset.
    engine::BundleIndex index;
    index.bundle = engine::BundleManifest::BUNDLE_FILE;
    engine::BundleIndexEntry e;
    e.name = engine::BundleManifest::ASSET_NAME;
    e.type = AssetType::BundleManifest;
    e.entry = std::string(engine::BundleManifest::ASSET_NAME) + ".json";
    std::string text = manifest.Serialize();
    e.size = text.size();
    index.assets.push_back(e);
    ZipArchiveWriter zip;
    zip.Add(engine::BundleIndex::ENTRY, index.Serialize());
    zip.Add(e.entry, text);
    return zip.Finish();
}

// The relative name may contain folders, as in "gameres/hall/materials.unity3d", so the parents
// are created first. The view only borrows the bytes for the duration of the write.
void WriteOutput(const fs::path& out, const std::string& relative, const std::vector<uint8_t>& bytes) {
    fs::path target = out / relative;
    engine::CreateDirectories(target.parent_path().string());
    engine::AtomicWriteFile(target.string(),
                            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                            engine::Durability::AtomicOnly);
}

class BundlesCommand final : public PackCommand {
public:
    void Configure(CLI::App& c) override {
        c.add_option("--src", m_Src, "source folder: one sub-folder per bundle, and bundles.json")->required();
        c.add_option("--out", m_Out, "output folder (bundle files by registry key, and StreamingAssets)")->required();
    }
    // Checks all names and reads the graph before writing anything. The manifest comes last, so an
    // error in any bundle stops the run before a new manifest is written; bundles finished earlier
    // stay in the output folder.
    int Run() override {
        std::vector<SourceBundle> bundles = BundleSource::Scan(m_Src);
        std::vector<std::string> names;
        for (const SourceBundle& b : bundles) {
            names.push_back(b.name);
            std::string key = BundleGraph::Key(b.name);
            // The key becomes a path below the output folder, where ".." could lead out of it. The
            // test is for the two characters anywhere, so "Hall..Old" is refused too. A key equal
            // to the manifest's file name would collide with it.
            if (key.find("..") != std::string::npos || key == engine::BundleManifest::BUNDLE_FILE)
                throw std::runtime_error("unusable bundle name \"" + b.name + "\"");
        }
        BundleGraph graph = BundleGraph::Read(fs::path(m_Src) / BundleSource::LAYOUT_FILE, names);
        // The scanned list is moved from here on, so the loops below go through the set.
        BundleSet set(std::move(bundles), std::move(graph));
        for (const SourceBundle& b : set.Bundles()) {
            std::vector<uint8_t> bytes = BuildBundle(set, b);
            WriteOutput(m_Out, BundleGraph::Key(b.name), bytes);
            std::cout << BundleGraph::Key(b.name) << " " << b.assets.size() << " assets " << bytes.size() << " bytes\n";
        }
        std::vector<uint8_t> manifest = BuildManifest(set);
        WriteOutput(m_Out, engine::BundleManifest::BUNDLE_FILE, manifest);
        std::cout << engine::BundleManifest::BUNDLE_FILE << " " << set.Bundles().size() << " bundles\n";
        return 0;
    }

private:
    std::string m_Src, m_Out;
};

} // namespace

MIRTO_PACK_COMMAND(BundlesCommand, "bundles", "build the asset bundles and their manifest from a source folder")
