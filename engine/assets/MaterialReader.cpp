/*
 * Turns a JSON material description into a Material, or lists the assets it refers to without
 * loading them. Both ways start from the same parse and shape check, then turn references into
 * typed keys through one helper. Structural mistakes throw, while a shader or texture that cannot
 * be found is logged and left empty. The full read checks a property's form as it goes, and since
 * the material is returned only at the end, a throw discards the partly filled one.
 */
#include "engine/assets/MaterialReader.h"

#include "engine/assets/BoundedJson.h"
#include "engine/assets/BundleIndex.h"
#include "engine/core/Log.h"

namespace engine {

using nlohmann::json;

namespace {

constexpr size_t MAX_PROPERTIES = 256;

[[noreturn]] void Fail(const std::string& source, const std::string& what) {
    throw BundleError(source + ": bad material (" + what + ")");
}

// Parser errors become BundleError with their message unchanged, so callers have one exception
// type to handle. Both "format" and "properties" may be absent; when present, the format must
// equal 1 and the properties must be an object within the limit, which lets the callers iterate
// without testing again.
json ParseDoc(std::string_view text, const std::string& source) {
    json doc;
    try {
        doc = BoundedJson::Parse(text, source, JsonLimits{4u << 20, 8});
    } catch (const std::runtime_error& e) {
        throw BundleError(e.what());
    }
    if (!doc.is_object()) Fail(source, "not a JSON object");
    if (doc.contains("format") && doc["format"] != 1) Fail(source, "unsupported format");
    if (doc.contains("properties") && (!doc["properties"].is_object() || doc["properties"].size() > MAX_PROPERTIES))
        Fail(source, "\"properties\" must be an object of at most " + std::to_string(MAX_PROPERTIES) + " entries");
    return doc;
}

// Reads min to 4 numbers, with the fourth starting at 1. A colour [0.2, 0.4, 0.6] becomes (0.2,
// 0.4, 0.6, 1), while a vector is called with min 4 and must spell out its last number. The size
// is tested first because the loop writes into four slots.
Vector4 Four(const json& v, size_t min, const std::string& source, const std::string& what) {
    if (!v.is_array() || v.size() < min || v.size() > 4)
        Fail(source, what + " must be " + std::to_string(min) + " to 4 numbers");
    float x[4] = {0, 0, 0, 1};
    for (size_t i = 0; i < v.size(); ++i) {
        if (!v[i].is_number()) Fail(source, what + " must hold numbers");
        x[i] = v[i].get<float>();
    }
    return {x[0], x[1], x[2], x[3]};
}

// Fails in three cases: the reference is malformed, the value is no asset reference, or it names
// another asset type than the place needs. A template error is restated with the source and the
// property it came from.
TemplateAssetKey Key(const json& v, AssetType expected, const std::string& source, const std::string& what) {
    std::optional<TemplateAssetKey> key;
    try {
        key = TemplateDocument::AssetKeyOf(v);
    } catch (const TemplateError& e) {
        Fail(source, what + ": " + e.what());
    }
    if (!key || key->type != expected) Fail(source, what + " must reference a " + std::string(AssetTypeName(expected)));
    return *key;
}

} // namespace

std::vector<TemplateAssetKey> MaterialReader::References(std::string_view text, const std::string& source) {
    json doc = ParseDoc(text, source);
    std::vector<TemplateAssetKey> out;
    // A shader given as a string is looked up by shader name and is no asset reference, so it adds
    // nothing here.
    if (doc.contains("shader") && doc["shader"].is_object())
        out.push_back(Key(doc["shader"], AssetType::Shader, source, "shader"));
    if (doc.contains("properties"))
        for (auto it = doc["properties"].begin(); it != doc["properties"].end(); ++it)
            if (it.value().is_object() && it.value().contains("texture") && !it.value()["texture"].is_null())
                out.push_back(
                    Key(it.value()["texture"], AssetType::Texture, source, "property " + BoundedJson::Quote(it.key())));
    return out;
}

// Both callbacks may be empty. Nothing is then resolved, and the result is the same as for assets
// that are not found: a warning and an empty reference.
std::unique_ptr<Material> MaterialReader::Parse(std::string name, std::string_view text, const std::string& source,
                                                const AssetResolver& resolve, const ShaderLookup& findShader) {
    json doc = ParseDoc(text, source);
    auto material = std::make_unique<Material>(std::move(name));
    if (doc.contains("shader")) {
        const json& s = doc["shader"];
        AssetRef<Shader> shader;
        std::string wanted;
        if (s.is_string()) {
            wanted = s.get<std::string>();
            if (findShader) shader = findShader(wanted);
        } else {
            TemplateAssetKey key = Key(s, AssetType::Shader, source, "shader");
            wanted = key.asset;
            if (resolve) shader = AssetCast<Shader>(resolve(key));
        }
        // The wanted name is recorded before the outcome is known, so a material without its
        // shader can still say what it asked for. For an object reference this is the asset's
        // name, not the shader's own.
        material->SetShaderName(wanted);
        if (shader)
            material->SetShader(shader);
        else
            Log::Warning(source + ": shader " + BoundedJson::Quote(wanted) + " not found; the material has none");
    }
    if (doc.contains("color"))
        material->SetColor(Material::COLOR, [&] {
            Vector4 c = Four(doc["color"], 3, source, "color");
            return Color(c.x, c.y, c.z, c.w);
        }());
    if (doc.contains("properties"))
        for (auto it = doc["properties"].begin(); it != doc["properties"].end(); ++it) {
            const std::string& prop = it.key();
            const json& v = it.value();
            std::string what = "property " + BoundedJson::Quote(prop);
            if (prop.size() > 256) Fail(source, "property name too long");
            // Exactly one member is required, so begin() below is valid and the kind is
            // unambiguous: {"int": 2} passes, {} and {"int": 2, "float": 1} do not.
            if (!v.is_object() || v.size() != 1) Fail(source, what + " must be {\"kind\": value}");
            const std::string& kind = v.begin().key();
            const json& x = v.begin().value();
            if (kind == "float") {
                if (!x.is_number()) Fail(source, what + " must be a number");
                material->SetFloat(prop, x.get<float>());
            } else if (kind == "int") {
                // The range is tested on the 64-bit value before narrowing, so 2147483648 is
                // refused. A number written as 2.0 is not an integer to the parser and fails too.
                if (!x.is_number_integer() || x.get<int64_t>() < INT32_MIN || x.get<int64_t>() > INT32_MAX)
                    Fail(source, what + " must be a 32-bit integer");
                material->SetInt(prop, static_cast<int>(x.get<int64_t>()));
            } else if (kind == "color") {
                Vector4 c = Four(x, 3, source, what);
                material->SetColor(prop, Color(c.x, c.y, c.z, c.w));
            } else if (kind == "vector") {
                material->SetVector(prop, Four(x, 4, source, what));
            } else if (kind == "texture") {
                AssetRef<Texture> texture;
                // An explicit null is a deliberate empty texture: it gives no warning, but the
                // property is still recorded as set, with kind Texture.
                if (!x.is_null()) {
                    TemplateAssetKey key = Key(x, AssetType::Texture, source, what);
                    if (resolve) texture = AssetCast<Texture>(resolve(key));
                    if (!texture)
                        Log::Warning(source + ": texture " + BoundedJson::Quote(key.asset) + " of " + what +
                                     " not found");
                }
                material->SetTexture(prop, texture);
            } else {
                Fail(source, what + " has unknown kind " + BoundedJson::Quote(kind));
            }
        }
    return material;
}

} // namespace engine
