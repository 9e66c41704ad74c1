/*
 * Walks a source folder and turns it into a sorted list of bundles with typed assets, stopping
 * with an exception at the first thing it cannot place. Scan first groups files by their parent
 * folder, then builds each bundle in stages: plain files become assets, sidecars add sprites cut
 * from a texture, bitmap fonts are linked to their page textures, and duplicates are refused last.
 * The stages must keep that order, because sprites and font pages are looked up among the textures
 * already collected.
 */
#include "tools/pack/BundleSource.h"

#include "engine/assets/BoundedJson.h"
#include "engine/assets/Font.h"
#include "engine/assets/ImageDecoder.h"
#include "tools/pack/PackFiles.h"

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>

namespace fs = std::filesystem;
using engine::AssetType;

namespace {

const std::string SIDECAR = ".sprite.json";

bool EndsWith(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Works byte by byte and keeps the length, which TypeOf needs to cut the ending from the original
// spelling. The unsigned char parameter keeps std::tolower away from negative values, for which it
// is undefined.
std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Appends to bundle.assets, so texture must not refer to an element of that vector: growth would
// leave the reference dangling. The picture's size is read first because the sidecar is parsed
// against it.
void AddSprites(SourceBundle& bundle, const SourceAsset& texture, const fs::path& sidecar) {
    std::vector<uint8_t> picture = PackFiles::Read(texture.file.string());
    auto [w, h] = engine::ImageDecoder::ReadSize(picture, texture.file.string());
    std::string text = PackFiles::ReadText(sidecar.string());
    for (const engine::SpriteSidecarEntry& s :
         engine::SpriteSidecar::Parse(text, sidecar.string(), texture.name, w, h)) {
        SourceAsset sprite;
        sprite.name = s.name;
        sprite.type = AssetType::Sprite;
        sprite.texture = texture.name;
        sprite.sprite = s;
        bundle.assets.push_back(std::move(sprite));
    }
}

// Fills font.pages in place and adds no assets, so font may be an element of bundle.assets. Each
// page has to be a texture of the same bundle, which means a picture in the same folder.
void AddFontPages(SourceBundle& bundle, SourceAsset& font) {
    std::string text = PackFiles::ReadText(font.file.string());
    for (const std::string& page : engine::Font::PageFiles(text, font.file.string())) {
        auto type = BundleSource::TypeOf(page);
        std::string stem = type ? page.substr(0, page.size() - type->second.size()) : page;
        if (!type || type->first != AssetType::Texture || !bundle.Find(stem, AssetType::Texture))
            throw std::runtime_error(font.file.string() + ": font page \"" + page + "\" is not a picture of bundle " +
                                     bundle.name);
        font.pages.emplace_back(page, stem);
    }
}

} // namespace

const SourceAsset* SourceBundle::Find(const std::string& assetName, AssetType type) const {
    for (const SourceAsset& a : assets)
        if (a.type == type && a.name == assetName) return &a;
    return nullptr;
}

std::optional<std::pair<AssetType, std::string>> BundleSource::TypeOf(const std::string& fileName) {
    // The first match wins, so the compound ".json" endings must stay ahead of plain ".json";
    // otherwise "Stone.mat.json" would become a text asset named "Stone.mat".
    static const std::vector<std::pair<std::string, AssetType>> ENDINGS = {
        {".mat.json", AssetType::Material},
        {".prefab.json", AssetType::ObjectTemplate},
        {".skeleton.json", AssetType::Skeleton},
        {".png", AssetType::Texture},
        {".jpg", AssetType::Texture},
        {".jpeg", AssetType::Texture},
        {".shader", AssetType::Shader},
        {".txt", AssetType::TextAsset},
        {".bytes", AssetType::TextAsset},
        {".json", AssetType::TextAsset},
        {".wav", AssetType::AudioClip},
        {".ogg", AssetType::AudioClip},
        {".mp3", AssetType::AudioClip},
        {".fnt", AssetType::Font},
        {".ttf", AssetType::Font},
        {".otf", AssetType::Font},
    };
    if (EndsWith(fileName, SIDECAR)) return std::nullopt;
    std::string lower = Lower(fileName);
    // Matching ignores case but the ending is returned as spelled: "Wall.PNG" gives Texture and
    // ".PNG", leaving "Wall" as the name. A file called just ".png" has no name left and gets no
    // type.
    for (auto& [ending, type] : ENDINGS)
        if (EndsWith(lower, ending) && lower.size() > ending.size())
            return std::make_pair(type, fileName.substr(fileName.size() - ending.size()));
    return std::nullopt;
}

std::vector<SourceBundle> BundleSource::Scan(const fs::path& src) {
    if (!fs::is_directory(src)) throw std::runtime_error("no source folder " + src.string());
    std::map<std::string, std::vector<fs::path>> files; // bundle name -> files, sorted below
    for (auto it = fs::recursive_directory_iterator(src); it != fs::recursive_directory_iterator(); ++it) {
        // The iterator lists links to folders without entering them, so links of both kinds are
        // caught here. The test has to come before is_regular_file, which looks through a link at
        // its target.
        if (it->is_symlink()) throw std::runtime_error("symbolic links are not bundle content: " + it->path().string());
        if (it.depth() > 32) throw std::runtime_error("bundle folders nested too deep: " + it->path().string());
        if (!it->is_regular_file()) continue;
        // The parent folder names the bundle: "Hall/Materials/Stone.mat.json" goes to
        // "Hall/Materials", not to "Hall". A folder that holds only other folders gets no bundle.
        std::string rel = fs::relative(it->path().parent_path(), src).generic_string();
        if (rel == ".") {
            if (it->path().filename() == LAYOUT_FILE) continue;
            throw std::runtime_error("a file outside any bundle folder: " + it->path().string());
        }
        files[rel].push_back(it->path());
    }
    std::vector<SourceBundle> out;
    for (auto& [name, paths] : files) {
        // Directory iteration has no defined order, so sorting is what makes the asset order
        // repeatable.
        std::sort(paths.begin(), paths.end());
        SourceBundle bundle;
        bundle.name = name;
        std::vector<fs::path> sidecars;
        for (const fs::path& p : paths) {
            std::string file = p.filename().string();
            if (EndsWith(file, SIDECAR)) {
                sidecars.push_back(p);
                continue;
            }
            auto type = TypeOf(file);
            if (!type) throw std::runtime_error("unknown file ending (no asset type): " + p.string());
            SourceAsset a;
            a.name = file.substr(0, file.size() - type->second.size());
            a.type = type->first;
            a.file = p;
            a.entry = file;
            if (a.type == AssetType::AudioClip || a.type == AssetType::Font) a.encoding = Lower(type->second.substr(1));
            bundle.assets.push_back(std::move(a));
        }
        for (const fs::path& sidecar : sidecars) {
            std::string file = sidecar.filename().string();
            std::string picture = file.substr(0, file.size() - SIDECAR.size());
            const SourceAsset* texture = bundle.Find(picture, AssetType::Texture);
            if (!texture)
                throw std::runtime_error(sidecar.string() + ": no picture \"" + picture + "\" beside the sidecar");
            // A copy, because AddSprites grows the vector that texture points into.
            SourceAsset copy = *texture;
            AddSprites(bundle, copy, sidecar);
        }
        for (SourceAsset& a : bundle.assets)
            if (a.type == AssetType::Font && a.encoding == "fnt") AddFontPages(bundle, a);
        // Name and type together form the identity: "Wall.png" and "Wall.mat.json" may sit side by
        // side, while "Wall.png" and "Wall.jpg" are both the texture "Wall" and clash. Sprites are
        // checked as well, hence the message without a file.
        std::set<std::pair<std::string, int>> seen;
        for (const SourceAsset& a : bundle.assets)
            if (!seen.emplace(a.name, static_cast<int>(a.type)).second)
                throw std::runtime_error("bundle " + name + " has the " + engine::AssetTypeName(a.type) + " \"" +
                                         a.name + "\" twice" + (a.file.empty() ? "" : " (" + a.file.string() + ")"));
        out.push_back(std::move(bundle));
    }
    return out;
}
