// A shader: its shader name (what Shader::Find and materials look it up by, e.g. "OutlineEx_"),
// the source text of each stage ("vertex", "fragment"), and the properties it declares with
// their kinds and defaults. This headless build keeps the sources for a renderer to compile.
// Thread rule: main thread only. Lifetime: an asset.
#pragma once

#include "engine/assets/Asset.h"
#include "engine/core/Color.h"
#include "engine/core/Math.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

enum class MaterialPropertyKind { Color, Float, Int, Vector, Texture };
const char* MaterialPropertyKindName(MaterialPropertyKind kind); // "color", "float", "int", "vector", "texture"

struct ShaderProperty {
    std::string name; // "_OutlineColor"
    MaterialPropertyKind kind = MaterialPropertyKind::Float;
    Vector4 defaultValue;       // colour r, g, b, a; vector x..w; float and int in x
    std::string defaultTexture; // "white", "black" or empty, for texture properties
};

class Shader final : public Asset {
public:
    static constexpr AssetType TYPE = AssetType::Shader;

    // assetName is the file's name without ending; shaderName is the name it is found by.
    Shader(std::string assetName, std::string shaderName);

    const std::string& ShaderName() const { return m_ShaderName; }
    const std::map<std::string, std::string>& Stages() const { return m_Stages; }
    // Empty when the shader has no such stage.
    const std::string& StageSource(const std::string& stage) const;
    void SetStageSource(std::string stage, std::string source);

    const std::vector<ShaderProperty>& Properties() const { return m_Properties; }
    const ShaderProperty* FindProperty(std::string_view name) const;
    // Replaces a declaration of the same name.
    void DeclareProperty(ShaderProperty property);
    size_t ByteSize() const override;

    // The shader of that shader name that the host knows (the built-in resources install the
    // look-up when they start), or null.
    static Shader* FindByName(std::string_view shaderName);
    using NameLookup = Shader* (*)(std::string_view shaderName);
    static void SetNameLookup(NameLookup lookup);

private:
    std::string m_ShaderName;
    std::map<std::string, std::string> m_Stages;
    std::vector<ShaderProperty> m_Properties;
};

} // namespace engine
