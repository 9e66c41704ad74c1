/*
 * Opens a zip-based bundle, checks its index up front and builds assets from it on demand.
 * Requests by name go through Load, which finds the index entry, returns the cached asset if there
 * is one, and otherwise calls Build; Build may call back into Load for the assets that one refers
 * to. The bundle owns what it has loaded, while callers get AssetRef handles that only count as
 * holders. Unload either destroys those assets or passes them to the AssetStore, and afterwards
 * loading yields empty references.
 */
#include "engine/assets/AssetBundle.h"

#include "engine/assets/AudioClip.h"
#include "engine/assets/BoundedJson.h"
#include "engine/assets/BundleManifest.h"
#include "engine/assets/ByteSource.h"
#include "engine/assets/Font.h"
#include "engine/assets/Material.h"
#include "engine/assets/MaterialReader.h"
#include "engine/assets/ObjectTemplate.h"
#include "engine/assets/ShaderReader.h"
#include "engine/assets/SkeletonAsset.h"
#include "engine/assets/Sprite.h"
#include "engine/assets/TextAsset.h"
#include "engine/assets/Texture.h"
#include "engine/assets/ZipDirectory.h"
#include "engine/core/Log.h"

#include <algorithm>

namespace engine {

namespace {
// Assets that reference assets (templates, materials, fonts, sprites) load them first; a chain
// longer than this is refused rather than followed (it is either a cycle or hostile).
constexpr int MAX_LOAD_DEPTH = 16;

// Joins name and type into one key, so a texture and a sprite may share a name. The type is always
// the last character, after a zero byte: a type of value 1 ends in 'b'.
std::string LookupKey(std::string_view name, AssetType type) {
    std::string key(name);
    key += '\0';
    key += static_cast<char>('a' + static_cast<int>(type));
    return key;
}
} // namespace

// Throws when the index or an entry it names is missing; the two LoadFrom functions turn that into
// a log line and null.
std::unique_ptr<AssetBundle> AssetBundle::Open(std::unique_ptr<ByteSource> source) {
    // Copied first, because the source is moved into the zip directory on the next line and the
    // error messages still need its name.
    std::string name = source->Name();
    auto zip = std::make_unique<ZipDirectory>(std::move(source));
    const ZipDirectoryEntry* indexEntry = zip->Find(BundleIndex::ENTRY);
    if (!indexEntry) throw BundleError(name + ": not a bundle (no " + BundleIndex::ENTRY + ")");
    // The read is given a limit on the size of the index, unlike the reads of ordinary entries in
    // ReadEntry.
    std::vector<uint8_t> bytes = zip->Read(*indexEntry, BundleIndex::MAX_BYTES);
    BundleIndex index =
        BundleIndex::Parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), name);
    // Finds a broken index when the bundle is opened, not at some later load. An empty entry name
    // is allowed, since a sprite, for instance, is built from index data alone.
    for (const BundleIndexEntry& e : index.assets)
        if (!e.entry.empty() && !zip->Find(e.entry))
            throw BundleError(name + ": asset " + BoundedJson::Quote(e.name) + " names a missing entry " +
                              BoundedJson::Quote(e.entry));
    return std::unique_ptr<AssetBundle>(new AssetBundle(std::move(zip), std::move(index), name));
}

std::unique_ptr<AssetBundle> AssetBundle::LoadFromFile(const std::string& path) {
    try {
        return Open(ByteSource::OpenFile(path));
    } catch (const std::exception& e) {
        Log::Error(std::string("bundle not loaded: ") + e.what());
        return nullptr;
    }
}

std::unique_ptr<AssetBundle> AssetBundle::LoadFromMemory(std::vector<uint8_t> bytes, std::string source) {
    try {
        return Open(ByteSource::FromMemory(std::move(bytes), std::move(source)));
    } catch (const std::exception& e) {
        Log::Error(std::string("bundle not loaded: ") + e.what());
        return nullptr;
    }
}

// Maps each name and type to a position in the index, so the index must not be reordered
// afterwards. emplace keeps the first of two identical keys, in line with the searches by name,
// which also stop at the first match.
AssetBundle::AssetBundle(std::unique_ptr<ZipDirectory> zip, BundleIndex index, std::string sourceName)
    : m_Zip(std::move(zip)), m_Index(std::move(index)), m_SourceName(std::move(sourceName)) {
    m_ByKey.reserve(m_Index.assets.size());
    for (size_t i = 0; i < m_Index.assets.size(); ++i)
        m_ByKey.emplace(LookupKey(m_Index.assets[i].name, m_Index.assets[i].type), i);
    // The store gets this object's address, which Unload takes out again.
    AssetStore::Instance().AddBundle(this);
    AssetStore::Instance().AddOwner(this);
}

AssetBundle::~AssetBundle() {
    if (!m_Unloaded) Unload(true);
}

// Looks at the index, not at what is loaded, so it gives the same answer after Unload.
bool AssetBundle::Contains(std::string_view name) const {
    for (const BundleIndexEntry& e : m_Index.assets)
        if (e.name == name) return true;
    return false;
}

std::vector<std::string> AssetBundle::GetAllAssetNames() const {
    std::vector<std::string> out;
    for (const BundleIndexEntry& e : m_Index.assets) out.push_back(e.name);
    return out;
}

// Logs the reason when Load gives one. An unknown name or an unloaded bundle gives an empty
// reference without a log line.
AssetRef<Asset> AssetBundle::LoadAsset(std::string_view name, std::optional<AssetType> type) {
    LoadFailure failure;
    AssetRef<Asset> asset = Load(name, type, failure);
    if (!failure.reason.empty()) Log::Write(failure.level, failure.reason);
    return asset;
}

// Throws only when Load gives a reason, such as a failed build or a cycle. A name that is not in
// the index still returns an empty reference, which the caller must check.
AssetRef<Asset> AssetBundle::LoadAssetOrThrow(std::string_view name, AssetType type) {
    LoadFailure failure;
    AssetRef<Asset> asset = Load(name, type, failure);
    if (!failure.reason.empty()) throw BundleError(failure.reason);
    return asset;
}

// Order matters here: the cache is checked before the cycle and depth guards, so a finished asset
// is returned however deep the request is.
AssetRef<Asset> AssetBundle::Load(std::string_view name, std::optional<AssetType> type, LoadFailure& failure) {
    if (m_Unloaded) return {};
    const BundleIndexEntry* entry = nullptr;
    if (type) {
        auto it = m_ByKey.find(LookupKey(name, *type));
        if (it != m_ByKey.end()) entry = &m_Index.assets[it->second];
    } else {
        // Without a type, the first entry of that name in index order wins.
        for (const BundleIndexEntry& e : m_Index.assets)
            if (e.name == name) {
                entry = &e;
                break;
            }
    }
    if (!entry) return {};
    // Built from the entry found, not from the arguments, so typed and untyped requests share one
    // cached asset.
    auto key = std::make_pair(entry->name, static_cast<int>(entry->type));
    if (auto it = m_Loaded.find(key); it != m_Loaded.end()) return AssetRef<Asset>(it->second.get());
    // The asset is still being built further up the call stack. If A refers to B and B back to A,
    // B is finished with an empty reference to A, and then A completes.
    if (m_Loading.count(key)) {
        failure = {LogLevel::Warning, m_SourceName + ": " + AssetTypeName(entry->type) + " " +
                                          BoundedJson::Quote(entry->name) +
                                          " refers back to itself; that reference stays empty"};
        return {};
    }
    // Sixteen nested builds are let through and the seventeenth is refused. The count belongs to
    // this bundle.
    if (m_LoadDepth >= MAX_LOAD_DEPTH) {
        failure = {LogLevel::Error, m_SourceName + ": asset " + BoundedJson::Quote(entry->name) +
                                        " not loaded: references nested too deep"};
        return {};
    }
    ++m_LoadDepth;
    m_Loading.insert(key);
    std::unique_ptr<Asset> asset;
    try {
        // May re-enter Load on this bundle, which is why the depth and the key were recorded
        // first.
        asset = Build(*entry);
    } catch (const std::exception& e) {
        failure = {LogLevel::Error, m_SourceName + ": " + AssetTypeName(entry->type) + " " +
                                        BoundedJson::Quote(entry->name) + " cannot be loaded: " + e.what()};
    }
    // Reached after success and after a caught exception alike, so a failed asset does not stay
    // marked as loading and can be requested again.
    --m_LoadDepth;
    m_Loading.erase(key);
    if (!asset) return {};
    asset->SetBundle(this);
    Asset* raw = asset.get();
    // The cache takes ownership, and the reference returned below is only a holder.
    m_Loaded[key] = std::move(asset);
    return AssetRef<Asset>(raw);
}

// Assets that fail to load are left out of the result; LoadAsset logs the reason for each.
std::vector<AssetRef<Asset>> AssetBundle::LoadAllAssets(std::optional<AssetType> type) {
    std::vector<AssetRef<Asset>> out;
    for (const BundleIndexEntry& e : m_Index.assets)
        if (!type || e.type == *type)
            if (AssetRef<Asset> a = LoadAsset(e.name, e.type)) out.push_back(std::move(a));
    return out;
}

// Open does not check empty entry names, so a type that needs bytes can still arrive here without
// an entry; the exception becomes a load failure in Load.
std::vector<uint8_t> AssetBundle::ReadEntry(const BundleIndexEntry& entry) const {
    const ZipDirectoryEntry* z = m_Zip->Find(entry.entry);
    if (!z) throw BundleError("entry " + BoundedJson::Quote(entry.entry) + " is missing");
    return m_Zip->Read(*z);
}

// An empty bundle name means this bundle. For another one, the load runs under that bundle's own
// depth count and cycle marks, and a bundle the store does not find gives an empty reference.
AssetRef<Asset> AssetBundle::Resolve(const TemplateAssetKey& key) {
    if (key.bundle.empty() || key.bundle == Name()) return LoadAsset(key.asset, key.type);
    AssetBundle* other = AssetStore::Instance().FindBundle(key.bundle);
    return other ? other->LoadAsset(key.asset, key.type) : AssetRef<Asset>();
}

// Creates the asset for one entry without caching it. Failures are thrown, and Load adds the
// asset's type and name to the message.
std::unique_ptr<Asset> AssetBundle::Build(const BundleIndexEntry& e) {
    std::string source = m_SourceName + " (" + e.entry + ")";
    auto resolve = [this](const TemplateAssetKey& key) { return Resolve(key); };
    switch (e.type) {
    case AssetType::Texture: return Texture::FromEncoded(e.name, ReadEntry(e), m_SourceName + ": " + e.entry);
    case AssetType::Sprite: {
        // A sprite cannot be built without its texture, so an empty reference is an error here,
        // whereas a font accepts one for a page.
        AssetRef<Texture> texture = LoadAsset<Texture>(e.texture);
        if (!texture) throw BundleError("its texture " + BoundedJson::Quote(e.texture) + " cannot be loaded");
        // Whoever draws a sprite reads the texture's pixels inside its rectangle: keep it inside.
        float w = static_cast<float>(texture->Width()), h = static_cast<float>(texture->Height());
        // Clamps the edges rather than the width: in a texture 100 wide, a sprite from 80 to 120
        // becomes 80 to 100, so its width is 20. A rectangle wholly outside collapses to zero
        // size.
        float x0 = std::clamp(e.rect.XMin(), 0.0f, w), y0 = std::clamp(e.rect.YMin(), 0.0f, h);
        float x1 = std::clamp(e.rect.XMax(), 0.0f, w), y1 = std::clamp(e.rect.YMax(), 0.0f, h);
        Rect rect(x0, y0, x1 - x0, y1 - y0);
        if (!(rect == e.rect))
            Log::Warning(m_SourceName + ": sprite " + BoundedJson::Quote(e.name) + " reaches outside its " +
                         std::to_string(texture->Width()) + "x" + std::to_string(texture->Height()) +
                         " texture; clamped");
        return std::make_unique<Sprite>(e.name, texture, rect, e.pivot, e.border, e.pixelsPerUnit);
    }
    case AssetType::Material: {
        std::vector<uint8_t> bytes = ReadEntry(e);
        // Materials name a shader by its ShaderName, which can differ from the asset name, so the
        // bundle's shaders are loaded in index order until one matches. Those tried on the way
        // stay cached. Shader::FindByName is asked only when none here matches.
        auto findShader = [this](const std::string& shaderName) -> AssetRef<Shader> {
            for (const BundleIndexEntry& s : m_Index.assets)
                if (s.type == AssetType::Shader)
                    if (auto shader = LoadAsset<Shader>(s.name); shader && shader->ShaderName() == shaderName)
                        return shader;
            return AssetRef<Shader>(Shader::FindByName(shaderName));
        };
        return MaterialReader::Parse(e.name,
                                     std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                                     source, resolve, findShader);
    }
    case AssetType::Shader: {
        std::vector<uint8_t> bytes = ReadEntry(e);
        return ShaderReader::Parse(e.name, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                                   source);
    }
    case AssetType::AudioClip: {
        auto encoding = ParseAudioEncoding(e.encoding);
        if (!encoding) throw BundleError("unknown audio encoding " + BoundedJson::Quote(e.encoding));
        return std::make_unique<AudioClip>(e.name, *encoding, ReadEntry(e));
    }
    case AssetType::TextAsset: {
        std::vector<uint8_t> bytes = ReadEntry(e);
        return std::make_unique<TextAsset>(e.name, std::string(bytes.begin(), bytes.end()));
    }
    case AssetType::Font: {
        auto format = ParseFontFormat(e.encoding);
        if (!format) throw BundleError("unknown font format " + BoundedJson::Quote(e.encoding));
        std::vector<FontPage> pages;
        // A page whose texture fails to load keeps its file name with an empty reference, and the
        // font is still built.
        for (const BundleFontPage& p : e.pages) pages.push_back({p.file, LoadAsset<Texture>(p.texture)});
        return std::make_unique<Font>(e.name, *format, ReadEntry(e), std::move(pages));
    }
    case AssetType::ObjectTemplate: {
        std::vector<uint8_t> bytes = ReadEntry(e);
        TemplateDocument doc = TemplateDocument::Parse(
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), source);
        return std::make_unique<ObjectTemplate>(e.name, std::move(doc), resolve, source);
    }
    case AssetType::Skeleton: {
        std::vector<uint8_t> bytes = ReadEntry(e);
        return SkeletonAsset::Read(e.name, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                                   source);
    }
    case AssetType::BundleManifest: {
        std::vector<uint8_t> bytes = ReadEntry(e);
        auto manifest =
            BundleManifest::Parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), source);
        // Parse is not given the asset name, so it is set here to match the index.
        manifest->SetName(e.name);
        return manifest;
    }
    }
    throw BundleError("unknown asset type");
}

// With true, the loaded assets are destroyed even if handles still hold them, and those handles
// then read as absent. With false, they lose their bundle and move to the AssetStore. A second
// call does nothing, whatever its argument.
void AssetBundle::Unload(bool unloadAllLoadedObjects) {
    if (m_Unloaded) return;
    // Set before anything is torn down, so a load requested meanwhile returns empty instead of
    // reaching for the zip.
    m_Unloaded = true;
    AssetStore::Instance().RemoveBundle(this);
    AssetStore::Instance().RemoveOwner(this);
    // Moved to a local first, so m_Loaded is already empty while assets are being destroyed.
    auto loaded = std::move(m_Loaded);
    m_Loaded.clear();
    if (!unloadAllLoadedObjects)
        for (auto& [key, asset] : loaded) {
            asset->SetBundle(nullptr);
            AssetStore::Instance().Adopt(std::move(asset));
        }
    // Destroys the assets that are still owned here; after the adopting loop only empty pointers
    // are left.
    loaded.clear();
    m_Zip.reset();
}

// Destroys the loaded assets without holders and returns how many there were; a later request
// builds them afresh.
size_t AssetBundle::FreeUnusedAssets() {
    // Destruction waits until the function returns, so holder counts do not drop during the loop.
    // An asset held only by a dying one survives this pass and can go in the next, so a caller
    // that wants them all repeats until the result is 0.
    std::vector<std::unique_ptr<Asset>> dying;
    for (auto it = m_Loaded.begin(); it != m_Loaded.end();) {
        if (it->second->HolderCount() <= 0) {
            dying.push_back(std::move(it->second));
            it = m_Loaded.erase(it);
        } else {
            ++it;
        }
    }
    return dying.size();
}

} // namespace engine
