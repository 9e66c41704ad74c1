#include "engine/assets/BundleManifest.h"

#include "engine/assets/BoundedJson.h"
#include "engine/assets/BundleIndex.h"

#include <set>

namespace engine {

using nlohmann::json;

namespace {
[[noreturn]] void Fail(const std::string& source, const std::string& what) {
    throw BundleError(source + ": bad bundle manifest (" + what + ")");
}

// Keeps order and duplicates as listed; the order matters for allDependencies, where dependencies
// come first. Each key must have 1 to 1024 bytes.
std::vector<std::string> Keys(const json& j, const std::string& source, const std::string& where) {
    if (!j.is_array()) Fail(source, where + " must be a list");
    std::vector<std::string> out;
    for (const json& k : j) {
        if (!k.is_string() || k.get<std::string>().empty() || k.get<std::string>().size() > 1024)
            Fail(source, where + " must hold bundle keys");
        out.push_back(k.get<std::string>());
    }
    return out;
}
} // namespace

std::unique_ptr<BundleManifest> BundleManifest::Parse(std::string_view text, const std::string& source) {
    json doc;
    try {
        doc = BoundedJson::Parse(text, source, JsonLimits{32u << 20, 8});
    } catch (const std::runtime_error& e) {
        throw BundleError(e.what());
    }
    if (!doc.is_object() || !doc.contains("format") || doc["format"] != 1) Fail(source, "unsupported format");
    if (!doc.contains("bundles") || !doc["bundles"].is_array()) Fail(source, "no \"bundles\" list");
    if (doc["bundles"].size() > BundleIndex::MAX_ASSETS) Fail(source, "too many bundles");
    auto manifest = std::make_unique<BundleManifest>();
    std::set<std::string> keys;
    for (const json& b : doc["bundles"]) {
        if (!b.is_object() || !b.contains("name") || !b["name"].is_string()) Fail(source, "a bundle without a name");
        Record r;
        r.key = b["name"].get<std::string>();
        std::string where = "bundle " + BoundedJson::Quote(r.key);
        if (b.contains("dependencies")) r.dependencies = Keys(b["dependencies"], source, where + " dependencies");
        if (b.contains("allDependencies"))
            r.allDependencies = Keys(b["allDependencies"], source, where + " allDependencies");
        if (!keys.insert(r.key).second) Fail(source, where + " is listed twice");
        manifest->m_Records.push_back(std::move(r));
    }
    for (const Record& r : manifest->m_Records)
        for (const std::string& d : r.allDependencies) {
            if (d == r.key) Fail(source, "bundle " + BoundedJson::Quote(r.key) + " lists itself as a dependency");
            if (!keys.count(d))
                Fail(source,
                     "bundle " + BoundedJson::Quote(r.key) + " depends on unknown bundle " + BoundedJson::Quote(d));
        }
    if (doc.contains("variants")) manifest->m_Variants = Keys(doc["variants"], source, "variants");
    return manifest;
}

// The argument of dump breaks the text into lines, indented by one space per level.
std::string BundleManifest::Serialize() const {
    json list = json::array();
    for (const Record& r : m_Records)
        list.push_back({{"name", r.key}, {"dependencies", r.dependencies}, {"allDependencies", r.allDependencies}});
    return json{{"format", 1}, {"bundles", list}, {"variants", m_Variants}}.dump(1);
}

// Linear search; the pointer goes into m_Records, so AddBundle can invalidate it.
const BundleManifest::Record* BundleManifest::Find(std::string_view key) const {
    for (const Record& r : m_Records)
        if (r.key == key) return &r;
    return nullptr;
}

std::vector<std::string> BundleManifest::GetAllAssetBundles() const {
    std::vector<std::string> out;
    for (const Record& r : m_Records) out.push_back(r.key);
    return out;
}

// An unknown key and a bundle without dependencies both give an empty list.
std::vector<std::string> BundleManifest::GetAllDependencies(std::string_view key) const {
    const Record* r = Find(key);
    return r ? r->allDependencies : std::vector<std::string>{};
}

std::vector<std::string> BundleManifest::GetDirectDependencies(std::string_view key) const {
    const Record* r = Find(key);
    return r ? r->dependencies : std::vector<std::string>{};
}

// Appends without the checks of Parse, so the caller keeps keys unique: Find would see only the
// first of two, and Parse would refuse the serialized text.
void BundleManifest::AddBundle(Record record) { m_Records.push_back(std::move(record)); }

} // namespace engine
