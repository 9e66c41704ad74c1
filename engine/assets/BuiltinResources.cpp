/*
 * Serves assets and template trees by path and type, from what the host registers in code and from
 * files under the resources folder. A look-up tries the registered map, then the map of assets
 * already read, and then reads the file; materials, sprites, fonts and templates come back through
 * the same look-up for what they refer to. Both maps own their assets, while callers get counted
 * weak handles. The object registers itself with AssetStore, whose FreeUnused calls back here to
 * drop unheld folder assets. Registered assets are left out of that, since no file could bring
 * them back.
 */
#include "engine/assets/BuiltinResources.h"

#include "engine/assets/AudioClip.h"
#include "engine/assets/BoundedJson.h"
#include "engine/assets/BundleIndex.h"
#include "engine/assets/Font.h"
#include "engine/assets/Material.h"
#include "engine/assets/MaterialReader.h"
#include "engine/assets/ObjectTemplate.h"
#include "engine/assets/Shader.h"
#include "engine/assets/ShaderReader.h"
#include "engine/assets/SkeletonAsset.h"
#include "engine/assets/Sprite.h"
#include "engine/assets/SpriteSidecar.h"
#include "engine/assets/TextAsset.h"
#include "engine/assets/Texture.h"
#include "engine/core/FileUtil.h"
#include "engine/core/Log.h"
#include "engine/device/Application.h"
#include "engine/runtime/Engine.h"

#include <filesystem>
#include <stdexcept>

namespace engine {

namespace {

// A path of names below the folder: no empty, "." or ".." parts, no absolute paths, no
// backslashes or NULs, so a look-up can never leave the Resources folder.
bool IsSafePath(std::string_view path) {
    if (path.empty() || path.size() > 1024 || path.front() == '/') return false;
    size_t start = 0;
    // The bound is <= so that a trailing slash is caught: for "UI/" the second round starts at 3,
    // equal to the size, finds an empty part and refuses the path.
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        std::string_view part =
            path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (part.empty() || part == "." || part == ".." || part.find('\\') != std::string_view::npos ||
            part.find('\0') != std::string_view::npos)
            return false;
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return true;
}

// File endings per type, in order of preference, since the reader takes the first file that
// exists. Sprite is empty because sprites are made from a texture and a sidecar; a manifest is not
// read from the folder at all.
std::vector<const char*> EndingsOf(AssetType type) {
    switch (type) {
    case AssetType::Texture: return {".png", ".jpg", ".jpeg"};
    case AssetType::Material: return {".mat.json"};
    case AssetType::Shader: return {".shader"};
    case AssetType::AudioClip: return {".mp3", ".wav", ".ogg"};
    case AssetType::TextAsset: return {".txt", ".bytes", ".json"};
    case AssetType::Font: return {".fnt", ".ttf", ".otf"};
    case AssetType::ObjectTemplate: return {".prefab.json"};
    case AssetType::Skeleton: return {".skeleton.json"};
    case AssetType::Sprite:
    case AssetType::BundleManifest: return {};
    }
    return {};
}

// "ui/icons/ok" gives "ui/icons"; a path without a slash gives an empty string, which callers must
// not join with "/" unconditionally.
std::string Folder(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string Leaf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ReadBounded(const std::string& file) {
    // The length is checked before the read, so an oversized file is refused without being brought
    // into memory. The exception ends up in LoadAsset, which logs it and returns empty.
    int64_t size = FileLength(file);
    if (size > static_cast<int64_t>(BuiltinResources::MAX_FILE_BYTES))
        throw std::runtime_error(file + ": larger than " + std::to_string(BuiltinResources::MAX_FILE_BYTES) + " bytes");
    return ReadFileBytes(file);
}

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

} // namespace

BuiltinResources::BuiltinResources(Engine& engine) : m_Engine(engine) {
    AssetStore::Instance().AddOwner(this);
    // Bundles' materials find shaders by name through this, without depending on this class.
    Shader::SetNameLookup(&BuiltinResources::FindShaderByName);
}

// The store keeps a plain pointer to this owner, so it must be taken out before the object is
// gone, or the next FreeUnused would call through a dangling pointer.
BuiltinResources::~BuiltinResources() { AssetStore::Instance().RemoveOwner(this); }

// The root is held weakly and made again if it was destroyed. It is deactivated before it is
// handed out, so templates are created under an inactive parent from the start.
GameObject& BuiltinResources::Root() {
    if (GameObject* r = m_Root.Get()) return *r;
    GameObject& r = GameObject::Create(m_Engine, "[builtin templates]");
    r.SetActive(false);
    m_Root = &r;
    return r;
}

GameObject& BuiltinResources::CreateTemplate(const std::string& name) {
    GameObject& t = GameObject::Create(m_Engine, name, &Root());
    // The tree is kept under the full name while the asset carries the last part: "UI/Loading" is
    // found by that path, but its ObjectTemplate is named "Loading".
    m_Templates[name] = &t;
    RegisterAsset(name, std::make_unique<ObjectTemplate>(Leaf(name), t));
    return t;
}

GameObject* BuiltinResources::Load(const std::string& name) {
    auto it = m_Templates.find(name);
    // Null also when the tree was registered but has since been destroyed, because the map holds
    // weak references.
    return it == m_Templates.end() ? nullptr : it->second.Get();
}

GameObject& BuiltinResources::Instantiate(const std::string& name, GameObject* parent) {
    if (GameObject* t = Load(name)) return t->Clone(parent);
    if (AssetRef<ObjectTemplate> t = LoadAsset<ObjectTemplate>(name)) return t->Instantiate(parent);
    throw std::runtime_error("no built-in template named " + BoundedJson::Quote(name));
}

Asset& BuiltinResources::RegisterAsset(const std::string& path, std::unique_ptr<Asset> asset) {
    if (!asset) throw std::invalid_argument("RegisterAsset: no asset for " + path);
    Asset& ref = *asset;
    if (ref.Type() == AssetType::Shader) {
        // Assignment, not emplace: a later registration takes over the shader name. The folder
        // scan uses emplace and so cannot displace a registered name.
        m_ShaderPaths[static_cast<Shader&>(ref).ShaderName()] = path;
    }
    // The key includes the type, so a texture and a material can share a path. Replacing an entry
    // destroys the earlier asset, and handles to it then read as absent.
    m_Registered[{path, static_cast<int>(ref.Type())}] = std::move(asset);
    return ref;
}

std::string BuiltinResources::ResourcesFolder() const {
    // A folder set after look-ups have begun does not clear the assets already read or repeat the
    // shader scan, so set it before the first look-up.
    return m_Folder.empty() ? Application::DataPath() + "/Resources" : m_Folder;
}

AssetRef<Asset> BuiltinResources::LoadAsset(std::string_view pathView, std::optional<AssetType> type) {
    std::string path(pathView);
    if (!type) {
        // The order decides what an untyped look-up returns. Sprite comes before Texture, so a
        // plain "ui/icon.png" without a sidecar is returned as a sprite covering the picture.
        for (AssetType t : {AssetType::ObjectTemplate, AssetType::Sprite, AssetType::Texture, AssetType::Material,
                            AssetType::Shader, AssetType::AudioClip, AssetType::TextAsset, AssetType::Font})
            if (AssetRef<Asset> a = LoadAsset(path, t)) return a;
        return {};
    }
    auto key = std::make_pair(path, static_cast<int>(*type));
    // Registered assets hide folder files of the same path and type. This comes before the path
    // check, so a registered name need not have the form of a file path.
    if (auto it = m_Registered.find(key); it != m_Registered.end()) return AssetRef<Asset>(it->second.get());
    if (auto it = m_FromFolder.find(key); it != m_FromFolder.end()) return AssetRef<Asset>(it->second.get());
    if (!IsSafePath(path)) return {};
    std::unique_ptr<Asset> asset;
    try {
        asset = ReadFromFolder(path, *type);
    } catch (const std::exception& e) {
        Log::Error("built-in " + std::string(AssetTypeName(*type)) + " " + BoundedJson::Quote(path) +
                   " cannot be loaded: " + e.what());
        // Failures are not remembered: the next look-up tries the file again and logs again.
        return {};
    }
    if (!asset) return {};
    Asset* raw = asset.get();
    m_FromFolder[key] = std::move(asset);
    return AssetRef<Asset>(raw);
}

std::unique_ptr<Asset> BuiltinResources::ReadFromFolder(const std::string& path, AssetType type) {
    const std::string base = ResourcesFolder() + "/" + path;
    const std::string name = Leaf(path);
    const std::string folder = Folder(path);
    // A reference's bundle name is read as a folder below the resources folder: bundle "ui" and
    // asset "icon" give "ui/icon". The folder is captured by value because the function is handed
    // on to the ObjectTemplate and must not refer to this call's locals.
    auto resolve = [this, folder](const TemplateAssetKey& key) {
        return LoadAsset((key.bundle.empty() ? folder : key.bundle) + "/" + key.asset, key.type);
    };
    if (type == AssetType::Sprite) {
        // A picture of that name (cut by its sidecar when it has one), else a sidecar sprite of
        // another picture in the same folder.
        AssetRef<Texture> texture = LoadAsset<Texture>(path);
        std::vector<std::pair<std::string, AssetRef<Texture>>> candidates;
        if (texture) candidates.emplace_back(path, texture);
        std::error_code ec;
        std::filesystem::path dir = ResourcesFolder() + (folder.empty() ? "" : "/" + folder);
        // The folder is searched only when no picture has the sprite's own path. For "ui/ok"
        // without such a picture, "ui/atlas.sprite.json" makes "ui/atlas" a candidate, and its
        // entry "ok" gives the sprite. Directory order is unspecified, so sprite names should be
        // unique within a folder.
        if (!texture && std::filesystem::is_directory(dir, ec)) {
            size_t scanned = 0;
            for (auto& entry : std::filesystem::directory_iterator(dir, ec)) {
                if (++scanned > 10000) break;
                std::string file = entry.path().filename().string();
                const std::string SUFFIX = ".sprite.json";
                if (file.size() > SUFFIX.size() &&
                    file.compare(file.size() - SUFFIX.size(), SUFFIX.size(), SUFFIX) == 0) {
                    std::string picture =
                        (folder.empty() ? "" : folder + "/") + file.substr(0, file.size() - SUFFIX.size());
                    if (AssetRef<Texture> t = LoadAsset<Texture>(picture)) candidates.emplace_back(picture, t);
                }
            }
        }
        for (auto& [picture, tex] : candidates) {
            std::string sidecar = ResourcesFolder() + "/" + picture + ".sprite.json";
            if (!FileExists(sidecar)) {
                // Without a sidecar the whole picture is the sprite, but only under the picture's
                // own path; another picture cannot stand in for the name.
                if (picture == path) return Sprite::Whole(name, *tex);
                continue;
            }
            for (const SpriteSidecarEntry& s :
                 SpriteSidecar::Parse(ReadBounded(sidecar), sidecar, Leaf(picture), tex->Width(), tex->Height()))
                if (s.name == name)
                    return std::make_unique<Sprite>(name, tex, s.rect, s.pivot, s.border, s.pixelsPerUnit);
        }
        return nullptr;
    }
    // The first existing file decides: with both icon.png and icon.jpg present the .png is read,
    // and if it fails to parse the error goes to LoadAsset without the .jpg being tried.
    for (const char* ending : EndingsOf(type)) {
        std::string file = base + ending;
        if (!FileExists(file)) continue;
        std::string bytes = ReadBounded(file);
        switch (type) {
        case AssetType::Texture: return Texture::FromEncoded(name, Bytes(bytes), file);
        case AssetType::Material: {
            auto findShader = [this](const std::string& shaderName) { return FindShader(shaderName); };
            return MaterialReader::Parse(name, bytes, file, resolve, findShader);
        }
        case AssetType::Shader: return ShaderReader::Parse(name, bytes, file);
        case AssetType::AudioClip:
            // Adding 1 skips the dot, so ".mp3" is parsed as "mp3". The result is dereferenced
            // unchecked, so an ending added to EndingsOf must also be known to the parser.
            return std::make_unique<AudioClip>(name, *ParseAudioEncoding(ending + 1), Bytes(bytes));
        case AssetType::TextAsset: return std::make_unique<TextAsset>(name, std::move(bytes));
        case AssetType::Font: {
            FontFormat format = *ParseFontFormat(ending + 1);
            std::vector<FontPage> pages;
            if (format == FontFormat::BitmapFont)
                for (const std::string& page : Font::PageFiles(bytes, file)) {
                    // Look-ups take paths without endings, so page "font_0.png" in folder "ui" is
                    // loaded as "ui/font_0". A texture that is not found leaves its page with an
                    // empty handle.
                    std::string stem = page.substr(0, page.rfind('.'));
                    pages.push_back({page, LoadAsset<Texture>((folder.empty() ? "" : folder + "/") + stem)});
                }
            return std::make_unique<Font>(name, format, Bytes(bytes), std::move(pages));
        }
        case AssetType::ObjectTemplate:
            return std::make_unique<ObjectTemplate>(name, TemplateDocument::Parse(bytes, file), resolve, file);
        case AssetType::Skeleton: return SkeletonAsset::Read(name, bytes, file);
        case AssetType::Sprite:
        case AssetType::BundleManifest: break;
        }
    }
    return nullptr;
}

AssetRef<Shader> BuiltinResources::FindShader(std::string_view shaderName) {
    for (auto& [key, asset] : m_Registered)
        if (asset->Type() == AssetType::Shader && static_cast<Shader&>(*asset).ShaderName() == shaderName)
            return AssetRef<Shader>(static_cast<Shader*>(asset.get()));
    if (!m_ShadersScanned) {
        // Set before the walk, so the scan runs at most once. A .shader file added afterwards is
        // not found by shader name.
        m_ShadersScanned = true;
        // Bounded walk of the folder for .shader files; links are not followed.
        std::error_code ec;
        std::filesystem::path root = ResourcesFolder();
        size_t seen = 0;
        for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
             !ec && it != std::filesystem::recursive_directory_iterator() && seen < 100000; it.increment(ec), ++seen) {
            if (it.depth() > 32) it.disable_recursion_pending();
            if (!it->is_regular_file(ec) || it->path().extension() != ".shader") continue;
            std::string rel = std::filesystem::relative(it->path(), root, ec).generic_string();
            // Cuts the 7 characters of ".shader": "UI/Default.shader" becomes "UI/Default". The
            // generic form above gives forward slashes, which the path check requires.
            rel = rel.substr(0, rel.size() - 7);
            if (AssetRef<Shader> s = LoadAsset<Shader>(rel)) m_ShaderPaths.emplace(s->ShaderName(), rel);
        }
    }
    auto it = m_ShaderPaths.find(shaderName);
    // Goes through LoadAsset again because the map stores paths, not assets: a scanned shader that
    // was freed as unused is simply read again.
    return it == m_ShaderPaths.end() ? AssetRef<Shader>() : LoadAsset<Shader>(it->second);
}

std::shared_ptr<AssetOperation> BuiltinResources::UnloadUnusedAssets() {
    auto op = std::make_shared<AssetOperation>();
    // The closure shares ownership of the operation, so the work completes even if the caller
    // drops the returned pointer.
    m_Engine.Post([op] { op->Complete(AssetStore::Instance().FreeUnused()); });
    return op;
}

size_t BuiltinResources::FreeUnusedAssets() {
    // Unheld assets are collected here and destroyed on return, after the walk. A sprite's texture
    // still counts as held during this pass; AssetStore::FreeUnused repeats until a pass frees
    // nothing, so the sprite goes in one pass and the texture in the next.
    std::vector<std::unique_ptr<Asset>> dying;
    for (auto it = m_FromFolder.begin(); it != m_FromFolder.end();) {
        if (it->second->HolderCount() <= 0) {
            dying.push_back(std::move(it->second));
            it = m_FromFolder.erase(it);
        } else {
            ++it;
        }
    }
    return dying.size();
}

GameObject* BuiltinResources::LoadTemplate(const std::string& name) {
    Engine* e = Engine::Current();
    return e ? e->GetService<BuiltinResources>().Load(name) : nullptr;
}

Shader* BuiltinResources::FindShaderByName(std::string_view shaderName) {
    Engine* e = Engine::Current();
    // The temporary handle gives up its hold when this returns, so a caller that keeps the shader
    // must take its own AssetRef or a later unload may destroy it.
    return e ? e->GetService<BuiltinResources>().FindShader(shaderName).Get() : nullptr;
}

} // namespace engine
