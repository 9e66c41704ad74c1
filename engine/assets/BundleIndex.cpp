#include "engine/assets/BundleIndex.h"

#include "engine/assets/BoundedJson.h"

#include <set>

namespace engine {

using nlohmann::json;

namespace {

[[noreturn]] void Fail(const std::string& source, const std::string& what) {
    throw BundleError(source + ": bad bundle index (" + what + ")");
}

std::string Str(const json& j, const char* key, const std::string& source, const std::string& where, bool required = true) {
    if (!j.contains(key)) {
        if (required) Fail(source, where + " has no \"" + key + "\"");
        return {};
    }
    if (!j[key].is_string()) Fail(source, where + ": \"" + key + "\" must be a string");
    std::string s = j[key].get<std::string>();
    if (s.size() > BundleIndex::MAX_NAME * 4) Fail(source, where + ": \"" + key + "\" too long");
    return s;
}

std::vector<float> Nums(const json& j, const char* key, size_t n, const std::string& source, const std::string& where) {
    if (!j.contains(key)) Fail(source, where + " has no \"" + key + "\"");
    const json& a = j[key];
    if (!a.is_array() || a.size() != n) Fail(source, where + ": \"" + key + "\" must be " + std::to_string(n) + " numbers");
    std::vector<float> out;
    for (const json& x : a) {
        if (!x.is_number()) Fail(source, where + ": \"" + key + "\" must be numbers");
        out.push_back(x.get<float>());
    }
    return out;
}

BundleIndexEntry ReadEntry(const json& a, size_t i, const std::string& source) {
    std::string where = "asset " + std::to_string(i);
    if (!a.is_object()) Fail(source, where + " is not an object");
    BundleIndexEntry e;
    e.name = Str(a, "name", source, where);
    if (e.name.empty() || e.name.size() > BundleIndex::MAX_NAME) Fail(source, where + ": empty or too long name");
    where += " " + BoundedJson::Quote(e.name);
    auto type = ParseAssetType(Str(a, "type", source, where));
    if (!type) Fail(source, where + ": unknown type");
    e.type = *type;
    if (e.type == AssetType::Sprite) {
        e.texture = Str(a, "texture", source, where);
        auto r = Nums(a, "rect", 4, source, where);
        e.rect = Rect(r[0], r[1], r[2], r[3]);
        if (r[2] < 0 || r[3] < 0) Fail(source, where + ": negative sprite size");
        if (a.contains("pivot")) {
            auto p = Nums(a, "pivot", 2, source, where);
            e.pivot = {p[0], p[1]};
        }
        if (a.contains("border")) {
            auto b = Nums(a, "border", 4, source, where);
            e.border = {b[0], b[1], b[2], b[3]};
        }
        if (a.contains("pixelsPerUnit")) {
            if (!a["pixelsPerUnit"].is_number() || a["pixelsPerUnit"].get<float>() <= 0)
                Fail(source, where + ": \"pixelsPerUnit\" must be a positive number");
            e.pixelsPerUnit = a["pixelsPerUnit"].get<float>();
        }
    } else {
        e.entry = Str(a, "entry", source, where);
        if (e.entry.empty() || e.entry == BundleIndex::ENTRY) Fail(source, where + ": bad entry name");
    }
    if (a.contains("size")) {
        if (!a["size"].is_number_unsigned()) Fail(source, where + ": \"size\" must be a count of bytes");
        e.size = a["size"].get<uint64_t>();
    }
    e.encoding = Str(a, "encoding", source, where, e.type == AssetType::AudioClip || e.type == AssetType::Font);
    if (a.contains("pages")) {
        const json& pages = a["pages"];
        if (!pages.is_array() || pages.size() > 1024) Fail(source, where + ": \"pages\" must be a short list");
        for (const json& p : pages) {
            if (!p.is_object()) Fail(source, where + ": a page must be an object");
            e.pages.push_back({Str(p, "file", source, where + " page"), Str(p, "texture", source, where + " page")});
        }
    }
    return e;
}

} // namespace

BundleIndex BundleIndex::Parse(std::string_view text, const std::string& source) {
    json doc;
    try {
        doc = BoundedJson::Parse(text, source, JsonLimits{MAX_BYTES, 8});
    } catch (const std::runtime_error& e) {
        throw BundleError(e.what());
    }
    if (!doc.is_object()) Fail(source, "not a JSON object");
    if (!doc.contains("format") || doc["format"] != 1) Fail(source, "unsupported format");
    BundleIndex index;
    index.bundle = Str(doc, "bundle", source, "the index");
    if (!doc.contains("assets") || !doc["assets"].is_array()) Fail(source, "no \"assets\" list");
    const json& assets = doc["assets"];
    if (assets.size() > MAX_ASSETS) Fail(source, "too many assets");
    std::set<std::pair<std::string, int>> seen;
    for (size_t i = 0; i < assets.size(); ++i) {
        BundleIndexEntry e = ReadEntry(assets[i], i, source);
        if (!seen.emplace(e.name, static_cast<int>(e.type)).second)
            Fail(source, "the " + std::string(AssetTypeName(e.type)) + " " + BoundedJson::Quote(e.name) + " is listed twice");
        index.assets.push_back(std::move(e));
    }
    for (const BundleIndexEntry& e : index.assets)
        if (e.type == AssetType::Sprite && !index.Find(e.texture, AssetType::Texture))
            Fail(source, "sprite " + BoundedJson::Quote(e.name) + " names a texture the bundle lacks");
    return index;
}

const BundleIndexEntry* BundleIndex::Find(std::string_view name, AssetType type) const {
    for (const BundleIndexEntry& e : assets)
        if (e.type == type && e.name == name) return &e;
    return nullptr;
}

std::string BundleIndex::Serialize() const {
    json list = json::array();
    for (const BundleIndexEntry& e : assets) {
        json a{{"name", e.name}, {"type", AssetTypeName(e.type)}};
        if (e.type == AssetType::Sprite) {
            a["texture"] = e.texture;
            a["rect"] = {e.rect.x, e.rect.y, e.rect.width, e.rect.height};
            a["pivot"] = {e.pivot.x, e.pivot.y};
            a["border"] = {e.border.x, e.border.y, e.border.z, e.border.w};
            a["pixelsPerUnit"] = e.pixelsPerUnit;
        } else {
            a["entry"] = e.entry;
            a["size"] = e.size;
        }
        if (!e.encoding.empty()) a["encoding"] = e.encoding;
        if (!e.pages.empty()) {
            json pages = json::array();
            for (auto& p : e.pages) pages.push_back({{"file", p.file}, {"texture", p.texture}});
            a["pages"] = pages;
        }
        list.push_back(std::move(a));
    }
    return json{{"format", 1}, {"bundle", bundle}, {"assets", list}}.dump(1);
}

} // namespace engine
