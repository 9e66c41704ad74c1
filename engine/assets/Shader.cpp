/*
 * Stores a shader's stage sources and property declarations, and finds shaders by name through one
 * process-wide function pointer that the host installs.
 */
#include "engine/assets/Shader.h"

namespace engine {

// These words are also the kind keywords of the shader file format, for reading and writing, so
// changing one changes the format.
const char* MaterialPropertyKindName(MaterialPropertyKind kind) {
    switch (kind) {
    case MaterialPropertyKind::Color: return "color";
    case MaterialPropertyKind::Float: return "float";
    case MaterialPropertyKind::Int: return "int";
    case MaterialPropertyKind::Vector: return "vector";
    case MaterialPropertyKind::Texture: return "texture";
    }
    return "unknown";
}

namespace {
Shader::NameLookup g_Lookup = nullptr;
} // namespace

Shader* Shader::FindByName(std::string_view shaderName) { return g_Lookup ? g_Lookup(shaderName) : nullptr; }

void Shader::SetNameLookup(NameLookup lookup) { g_Lookup = lookup; }

Shader::Shader(std::string assetName, std::string shaderName)
    : Asset(TYPE, std::move(assetName)), m_ShaderName(std::move(shaderName)) {}

// A reference is returned, so the empty result needs a static string that outlives the call.
const std::string& Shader::StageSource(const std::string& stage) const {
    static const std::string EMPTY;
    auto it = m_Stages.find(stage);
    return it == m_Stages.end() ? EMPTY : it->second;
}

void Shader::SetStageSource(std::string stage, std::string source) { m_Stages[std::move(stage)] = std::move(source); }

const ShaderProperty* Shader::FindProperty(std::string_view name) const {
    for (auto& p : m_Properties)
        if (p.name == name) return &p;
    return nullptr;
}

// Replacing in place keeps the first declaration's position. Adding a new name may reallocate the
// list, which invalidates pointers from FindProperty.
void Shader::DeclareProperty(ShaderProperty property) {
    for (auto& p : m_Properties)
        if (p.name == property.name) {
            p = std::move(property);
            return;
        }
    m_Properties.push_back(std::move(property));
}

// Counts source text only, not names or properties.
size_t Shader::ByteSize() const {
    size_t n = 0;
    for (auto& [stage, source] : m_Stages) n += source.size();
    return n;
}

} // namespace engine
