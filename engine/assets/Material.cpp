/*
 * Keeps named shader properties in one sorted map, where an entry holds a kind, four floats and a
 * texture reference. Setters replace the whole entry; getters look it up by kind and fall back to
 * a default when the name is unset or its kind does not fit. The fallback asks the current shader,
 * so changing the shader can change what unset properties read as.
 */
#include "engine/assets/Material.h"

#include <cmath>

namespace engine {

Material::Material(std::string name, AssetRef<Shader> shader)
    : Asset(TYPE, std::move(name)), m_Shader(std::move(shader)) {
    // Taken once from the shader given here. SetShader leaves the name alone, so whoever changes
    // the shader must set the name as well if the two are to agree.
    if (Shader* s = m_Shader.Get()) m_ShaderName = s->ShaderName();
}

// The value map is copied, so a later set on one material does not show in the other; the texture
// references in it point at the same pictures.
Material::Material(const Material& source)
    : Asset(source), m_Shader(source.m_Shader), m_ShaderName(source.m_ShaderName), m_Values(source.m_Values) {}

void Material::SetColor(const std::string& name, const Color& c) {
    // The old entry goes entirely, its kind and texture reference included.
    m_Values[name] = Value{MaterialPropertyKind::Color, {c.r, c.g, c.b, c.a}, {}};
}
void Material::SetFloat(const std::string& name, float value) {
    m_Values[name] = Value{MaterialPropertyKind::Float, {value, 0, 0, 0}, {}};
}
void Material::SetInt(const std::string& name, int value) {
    // Sharing the x slot with floats is what lets GetFloat read an int. Whole numbers are exact
    // there up to 16777216.
    m_Values[name] = Value{MaterialPropertyKind::Int, {static_cast<float>(value), 0, 0, 0}, {}};
}
void Material::SetVector(const std::string& name, const Vector4& value) {
    m_Values[name] = Value{MaterialPropertyKind::Vector, value, {}};
}
void Material::SetTexture(const std::string& name, AssetRef<Texture> value) {
    m_Values[name] = Value{MaterialPropertyKind::Texture, {}, std::move(value)};
}

// Returns null for an unset name or an unsuitable kind. Float and int read as each other, so do
// colour and vector, and a texture matches itself alone. An int 2 therefore reads as 2.0 through
// GetFloat, but GetColor on it gives the default.
const Material::Value* Material::Find(const std::string& name, MaterialPropertyKind kind) const {
    auto it = m_Values.find(name);
    if (it == m_Values.end()) return nullptr;
    // Numbers read across float and int, as a shader sees them.
    bool numeric = (kind == MaterialPropertyKind::Float || kind == MaterialPropertyKind::Int) &&
                   (it->second.kind == MaterialPropertyKind::Float || it->second.kind == MaterialPropertyKind::Int);
    bool vectorLike =
        (kind == MaterialPropertyKind::Color || kind == MaterialPropertyKind::Vector) &&
        (it->second.kind == MaterialPropertyKind::Color || it->second.kind == MaterialPropertyKind::Vector);
    return it->second.kind == kind || numeric || vectorLike ? &it->second : nullptr;
}

// The shader's declaration wins even for the main colour; white applies when there is no shader or
// it does not declare that name.
Vector4 Material::Default(const std::string& name) const {
    if (Shader* s = m_Shader.Get())
        if (const ShaderProperty* p = s->FindProperty(name)) return p->defaultValue;
    if (name == COLOR) return {1, 1, 1, 1};
    return {};
}

Color Material::GetColor(const std::string& name) const {
    Vector4 v = Find(name, MaterialPropertyKind::Color) ? Find(name, MaterialPropertyKind::Color)->v : Default(name);
    return {v.x, v.y, v.z, v.w};
}
float Material::GetFloat(const std::string& name) const {
    const Value* p = Find(name, MaterialPropertyKind::Float);
    return p ? p->v.x : Default(name).x;
}
int Material::GetInt(const std::string& name) const {
    const Value* p = Find(name, MaterialPropertyKind::Int);
    // Rounds to the nearest whole number, halves away from zero: a float 2.5 reads as 3 and -2.5
    // as -3.
    return static_cast<int>(std::lround(p ? p->v.x : Default(name).x));
}
Vector4 Material::GetVector(const std::string& name) const {
    const Value* p = Find(name, MaterialPropertyKind::Vector);
    return p ? p->v : Default(name);
}
Texture* Material::GetTexture(const std::string& name) const {
    const Value* p = Find(name, MaterialPropertyKind::Texture);
    // There is no default texture: unset, set to an empty reference and set as another kind all
    // give null.
    return p ? p->texture.Get() : nullptr;
}

bool Material::HasProperty(const std::string& name) const {
    // The kind is not looked at, so a true answer does not promise that a given getter will find
    // the value.
    if (m_Values.count(name)) return true;
    Shader* s = m_Shader.Get();
    return s && s->FindProperty(name);
}

std::optional<MaterialPropertyKind> Material::PropertyKind(const std::string& name) const {
    auto it = m_Values.find(name);
    if (it == m_Values.end()) return std::nullopt;
    return it->second.kind;
}

std::vector<std::string> Material::PropertyNames() const {
    std::vector<std::string> out;
    for (auto& [name, v] : m_Values) out.push_back(name);
    return out;
}

} // namespace engine
