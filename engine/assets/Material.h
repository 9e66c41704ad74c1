// A material: a shader, a main colour ("_Color") and named colour, float, integer, vector and
// texture properties. A property that was never set reads as the shader's declared default, else
// zero (white for "_Color"). Copying makes an independent material with the same shader and values
// (each outline widget gets its own copy, say). Thread rule: main thread only.
// Lifetime: an asset; it holds its shader and textures (AssetRef).
#pragma once

#include "engine/assets/AssetRef.h"
#include "engine/assets/Shader.h"
#include "engine/assets/Texture.h"
#include "engine/core/Color.h"
#include "engine/core/Math.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace engine {

class Material final : public Asset {
public:
    static constexpr AssetType TYPE = AssetType::Material;
    static constexpr const char* COLOR = "_Color";
    static constexpr const char* MAIN_TEXTURE = "_MainTex";

    explicit Material(std::string name, AssetRef<Shader> shader = {});
    // A new material with the shader and values of source (named like it, in no bundle).
    Material(const Material& source);
    static std::unique_ptr<Material> Copy(const Material& source) { return std::make_unique<Material>(source); }

    Shader* GetShader() const { return m_Shader.Get(); }
    const AssetRef<Shader>& ShaderRef() const { return m_Shader; }
    void SetShader(AssetRef<Shader> shader) { m_Shader = std::move(shader); }
    // The shader name this material asked for when its shader could not be found (for messages).
    const std::string& ShaderName() const { return m_ShaderName; }
    void SetShaderName(std::string name) { m_ShaderName = std::move(name); }

    Color GetColor() const { return GetColor(COLOR); }
    void SetColor(const Color& c) { SetColor(COLOR, c); }
    Texture* MainTexture() const { return GetTexture(MAIN_TEXTURE); }
    void SetMainTexture(AssetRef<Texture> t) { SetTexture(MAIN_TEXTURE, std::move(t)); }

    void SetColor(const std::string& name, const Color& value);
    void SetFloat(const std::string& name, float value);
    void SetInt(const std::string& name, int value);
    void SetVector(const std::string& name, const Vector4& value);
    void SetTexture(const std::string& name, AssetRef<Texture> value);
    Color GetColor(const std::string& name) const;
    float GetFloat(const std::string& name) const;
    int GetInt(const std::string& name) const;
    Vector4 GetVector(const std::string& name) const;
    Texture* GetTexture(const std::string& name) const;

    // Set on this material or declared by its shader.
    bool HasProperty(const std::string& name) const;
    // The kind of a set property, or nullopt.
    std::optional<MaterialPropertyKind> PropertyKind(const std::string& name) const;
    // Names of the properties set on this material, sorted.
    std::vector<std::string> PropertyNames() const;

private:
    struct Value {
        MaterialPropertyKind kind = MaterialPropertyKind::Float;
        Vector4 v;
        AssetRef<Texture> texture;
    };
    const Value* Find(const std::string& name, MaterialPropertyKind kind) const;
    Vector4 Default(const std::string& name) const;

    AssetRef<Shader> m_Shader;
    std::string m_ShaderName;
    std::map<std::string, Value> m_Values;
};

} // namespace engine
