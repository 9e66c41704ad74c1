// The stored form of an object template: a flat list of objects naming their parent by index (the
// root first, parents before children, so reading never recurses), with names, active flags,
// transforms and components by registered type name with their fields as JSON (see below).
// Thread rule: any thread. Lifetime: a value.
#pragma once

#include "engine/assets/AssetType.h"
#include "engine/core/Math.h"

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class TemplateError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TemplateComponent {
    std::string type;
    std::vector<std::pair<std::string, nlohmann::json>> fields; // in stored order
};

struct TemplateObject {
    std::string name;
    int parent = -1; // index into the list; -1 only for the root
    bool active = true;
    Vector3 position;
    Vector3 rotation; // Euler angles in degrees
    Vector3 scale = Vector3::One();
    std::vector<TemplateComponent> components;
};

struct TemplateAssetKey {
    std::string bundle; // empty: the template's own bundle
    std::string asset;
    AssetType type = AssetType::Texture;
    bool operator==(const TemplateAssetKey&) const = default;
    bool operator<(const TemplateAssetKey& o) const {
        if (bundle != o.bundle) return bundle < o.bundle;
        if (asset != o.asset) return asset < o.asset;
        return static_cast<int>(type) < static_cast<int>(o.type);
    }
};

struct TemplateLimits {
    // Nesting deeper than this is refused (a setting: the host may change it).
    static int& MaxDepth();
    static constexpr size_t MAX_OBJECTS = 20000;
    static constexpr size_t MAX_COMPONENTS = 64; // per object
    static constexpr size_t MAX_FIELDS = 256;    // per component
    static constexpr size_t MAX_NAME = 256;      // object, type and field names
};

// Field values that reference something: {"object": "A/B"} (a path of names from the template's
// root, "" for the root), {"object": "A/B", "component": "Text"}, {"asset": "btn", "type": "sprite",
// "bundle": "Shared"} (no "bundle": the template's own), and events as a list of
// {"object", "component", "method"}.
class TemplateDocument {
public:
    // Throws TemplateError naming source and what is wrong.
    static TemplateDocument Parse(std::string_view json, const std::string& source);
    // The canonical JSON form (what the packer stores): the same document always gives the same text.
    std::string Serialize() const;

    // Every asset reference in the fields, each once, in order of first use.
    std::vector<TemplateAssetKey> AssetReferences() const;
    // An {"asset": ...} value as a key; nullopt when the value is not an asset reference.
    static std::optional<TemplateAssetKey> AssetKeyOf(const nlohmann::json& value);

    std::vector<TemplateObject> objects;
};

} // namespace engine
