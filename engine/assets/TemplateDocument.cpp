/*
 * Turns template JSON into a TemplateDocument and back. Parse bounds the text, reads the objects
 * in list order through ReadObject and ReadComponent, tracks nesting, and finally walks the asset
 * references, so a document it returns holds no malformed one where that walk looks. The helpers
 * receive the source and a phrase for the place, and report faults by throwing TemplateError.
 * Serialize writes the same structure with every property spelled out.
 */
#include "engine/assets/TemplateDocument.h"

#include "engine/assets/BoundedJson.h"

#include <optional>
#include <set>

namespace engine {

using nlohmann::json;

// The one value is shared by all Parse calls in the process. Parse reads it anew for each object,
// so an assignment through the reference takes effect at once.
int& TemplateLimits::MaxDepth() {
    static int depth = 64;
    return depth;
}

namespace {

[[noreturn]] void Fail(const std::string& source, const std::string& what) {
    throw TemplateError(source + ": " + what);
}

std::string Where(size_t index) { return "object " + std::to_string(index); }

// The size test comes before the indexing, because j[2] must not be touched on a shorter array.
// Integers pass too and are converted to float.
Vector3 ReadVector3(const json& j, const std::string& source, const std::string& what) {
    if (!j.is_array() || j.size() != 3 || !j[0].is_number() || !j[1].is_number() || !j[2].is_number())
        Fail(source, what + " must be an array of 3 numbers");
    return {j[0].get<float>(), j[1].get<float>(), j[2].get<float>()};
}

// The limit counts bytes, not characters: 256 bytes pass and 257 fail. An empty string is
// accepted.
std::string ReadName(const json& j, const std::string& source, const std::string& what) {
    if (!j.is_string()) Fail(source, what + " must be a string");
    std::string s = j.get<std::string>();
    if (s.size() > TemplateLimits::MAX_NAME)
        Fail(source, what + " is longer than " + std::to_string(TemplateLimits::MAX_NAME));
    return s;
}

// The type is only checked to be a string of allowed length, not to be a known component. Field
// values are copied as raw JSON, and their asset references are checked later by Parse.
TemplateComponent ReadComponent(const json& j, const std::string& source, const std::string& where) {
    if (!j.is_object()) Fail(source, where + ": a component must be an object");
    TemplateComponent c;
    if (!j.contains("type")) Fail(source, where + ": a component without \"type\"");
    c.type = ReadName(j["type"], source, where + " component type");
    if (j.contains("fields")) {
        const json& fields = j["fields"];
        if (!fields.is_object())
            Fail(source, where + " " + BoundedJson::Quote(c.type) + ": \"fields\" must be an object");
        if (fields.size() > TemplateLimits::MAX_FIELDS) Fail(source, where + ": too many fields");
        // nlohmann::json keeps object keys sorted, so the fields arrive in key order: {"b": 1,
        // "a": 2} gives a, then b.
        for (auto it = fields.begin(); it != fields.end(); ++it) {
            if (it.key().size() > TemplateLimits::MAX_NAME) Fail(source, where + ": field name too long");
            c.fields.emplace_back(it.key(), it.value());
        }
    }
    return c;
}

// Properties missing from the JSON keep the defaults of TemplateObject; an object other than the
// root must have "parent".
TemplateObject ReadObject(const json& j, size_t index, const std::string& source) {
    std::string where = Where(index);
    if (!j.is_object()) Fail(source, where + " must be a JSON object");
    TemplateObject o;
    o.name = j.contains("name") ? ReadName(j["name"], source, where + " name") : std::string();
    if (j.contains("parent")) {
        if (!j["parent"].is_number_integer()) Fail(source, where + ": \"parent\" must be an integer");
        int64_t p = j["parent"].get<int64_t>();
        // Requiring parent < index rules out cycles and lets Parse look up the parent's depth.
        // Object 3 may name 0, 1 or 2, but not 3. The sign is tested before the cast to size_t,
        // which would turn a negative number into a huge one.
        if (index == 0 ? p != -1 : (p < 0 || static_cast<size_t>(p) >= index))
            Fail(source, where + ": \"parent\" must name an earlier object (the root alone has -1)");
        // The value fits an int: it is -1 or below index, and Parse has already capped the list at
        // MAX_OBJECTS.
        o.parent = static_cast<int>(p);
    } else if (index != 0) {
        Fail(source, where + " has no \"parent\"");
    }
    if (j.contains("active")) {
        if (!j["active"].is_boolean()) Fail(source, where + ": \"active\" must be true or false");
        o.active = j["active"].get<bool>();
    }
    if (j.contains("position")) o.position = ReadVector3(j["position"], source, where + " position");
    if (j.contains("rotation")) o.rotation = ReadVector3(j["rotation"], source, where + " rotation");
    if (j.contains("scale")) o.scale = ReadVector3(j["scale"], source, where + " scale");
    if (j.contains("components")) {
        const json& cs = j["components"];
        if (!cs.is_array()) Fail(source, where + ": \"components\" must be an array");
        if (cs.size() > TemplateLimits::MAX_COMPONENTS) Fail(source, where + ": too many components");
        for (const json& c : cs) o.components.push_back(ReadComponent(c, source, where));
    }
    return o;
}

json Vec(const Vector3& v) { return json::array({v.x, v.y, v.z}); }

} // namespace

TemplateDocument TemplateDocument::Parse(std::string_view text, const std::string& source) {
    json doc;
    try {
        doc = BoundedJson::Parse(text, source, JsonLimits{16u << 20, 16});
    } catch (const std::runtime_error& e) {
        // Callers then have one exception type to catch. The message is passed on unchanged, since
        // BoundedJson was given the source itself.
        throw TemplateError(e.what());
    }
    if (!doc.is_object() || !doc.contains("objects") || !doc["objects"].is_array())
        Fail(source, "a template is a JSON object with an \"objects\" array");
    // A document without "format" is read as format 1.
    if (doc.contains("format") && doc["format"] != 1) Fail(source, "unsupported template format");
    const json& objects = doc["objects"];
    if (objects.empty()) Fail(source, "a template has at least its root object");
    // The count is checked before any object is built, so an oversized list costs no further work.
    if (objects.size() > TemplateLimits::MAX_OBJECTS)
        Fail(source, "too many objects (" + std::to_string(objects.size()) + ", at most " +
                         std::to_string(TemplateLimits::MAX_OBJECTS) + ")");
    TemplateDocument out;
    std::vector<int> depth;
    for (size_t i = 0; i < objects.size(); ++i) {
        out.objects.push_back(ReadObject(objects[i], i, source));
        // The root has depth 1 and a child one more than its parent, whose entry exists because
        // ReadObject accepts only earlier indexes. With a limit of 64, a chain of 64 objects
        // passes and the 65th is refused.
        int d = i == 0 ? 1 : depth[out.objects[i].parent] + 1;
        if (d > TemplateLimits::MaxDepth())
            Fail(source, Where(i) + " is nested deeper than " + std::to_string(TemplateLimits::MaxDepth()) + " levels");
        depth.push_back(d);
    }
    try {
        (void)out.AssetReferences(); // checks the shape of every asset reference
    } catch (const TemplateError& e) {
        // AssetKeyOf does not know the source, so its message gets that prefix here.
        Fail(source, e.what());
    }
    return out;
}

// There are three outcomes: a value without "asset" is no reference and gives nullopt, a complete
// one gives a key, and one that has "asset" but is otherwise malformed throws.
std::optional<TemplateAssetKey> TemplateDocument::AssetKeyOf(const json& value) {
    if (!value.is_object() || !value.contains("asset")) return std::nullopt;
    const json& a = value["asset"];
    // The lookup is guarded by contains, because operator[] on a const json must not be given a
    // missing key.
    const json* t = value.contains("type") ? &value["type"] : nullptr;
    if (!a.is_string() || !t || !t->is_string())
        throw TemplateError("an asset reference needs \"asset\" and \"type\" strings");
    auto type = ParseAssetType(t->get<std::string>());
    if (!type) throw TemplateError("unknown asset type " + BoundedJson::Quote(t->get<std::string>()));
    TemplateAssetKey key{std::string(), a.get<std::string>(), *type};
    if (value.contains("bundle")) {
        if (!value["bundle"].is_string()) throw TemplateError("an asset reference's \"bundle\" must be a string");
        key.bundle = value["bundle"].get<std::string>();
    }
    return key;
}

// The set filters repeats while the vector keeps the order of first use. Bundle, asset and type
// all count, so one asset name used with two types gives two keys. Throws TemplateError on a
// malformed reference, which can occur if objects was edited after parsing.
std::vector<TemplateAssetKey> TemplateDocument::AssetReferences() const {
    std::vector<TemplateAssetKey> out;
    std::set<TemplateAssetKey> seen;
    auto add = [&](const json& v) {
        if (auto key = AssetKeyOf(v))
            if (seen.insert(*key).second) out.push_back(*key);
    };
    for (const TemplateObject& o : objects)
        for (const TemplateComponent& c : o.components)
            for (auto& [name, value] : c.fields) {
                add(value);
                if (value.is_array())
                    for (const json& item : value) add(item); // lists of assets, one level only
            }
    return out;
}

// Defaults are written out and keys come out sorted, so a template that omits "active" and one
// that says true give the same text.
std::string TemplateDocument::Serialize() const {
    json objs = json::array();
    for (const TemplateObject& o : objects) {
        json j;
        j["name"] = o.name;
        j["parent"] = o.parent;
        j["active"] = o.active;
        j["position"] = Vec(o.position);
        j["rotation"] = Vec(o.rotation);
        j["scale"] = Vec(o.scale);
        json cs = json::array();
        for (const TemplateComponent& c : o.components) {
            json fields = json::object();
            for (auto& [name, value] : c.fields) fields[name] = value;
            // Each inner list is a pair starting with a string, so nlohmann::json builds an object
            // here and not a nested array.
            cs.push_back({{"type", c.type}, {"fields", fields}});
        }
        j["components"] = cs;
        objs.push_back(std::move(j));
    }
    json doc{{"format", 1}, {"objects", objs}};
    return doc.dump(1);
}

} // namespace engine
