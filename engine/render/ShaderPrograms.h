// Compiled programs for the shaders that materials name: the shader's own "vertex" and
// "fragment" stages when it has them, else the engine's built-in source for that shader name
// ("UI/Default", "UI/Gray"). A shader that does not compile is reported once and drawn with the
// default program. A program is released once its shader asset is gone.
// Thread rule: the render thread. Lifetime: owned by the renderer; Clear() before the context goes.
#pragma once

#include "engine/assets/Shader.h"
#include "engine/scene/Object.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace engine {

class GlesDevice;

struct ShaderProgram {
    unsigned program = 0;
    int mvp = -1;
    std::unordered_map<std::string, int> uniforms; // name -> location (-1 absent), filled on use
    std::vector<std::string> integerUniforms;
};

class ShaderPrograms {
public:
    explicit ShaderPrograms(GlesDevice& device) : m_Device(device) {}
    ~ShaderPrograms();
    ShaderPrograms(const ShaderPrograms&) = delete;
    ShaderPrograms& operator=(const ShaderPrograms&) = delete;

    // The program for shader (null: the default UI program).
    ShaderProgram& Get(const Shader* shader);
    int Uniform(ShaderProgram& program, const std::string& name);
    static bool IsIntUniform(const ShaderProgram& program, const std::string& name);
    void Sweep();
    void Clear();

    // The built-in GLSL of a shader name, or null.
    static const char* BuiltinVertex(const std::string& shaderName);
    static const char* BuiltinFragment(const std::string& shaderName);

private:
    struct Entry {
        WeakRef<Shader> shader;
        ShaderProgram program;
        bool usesDefault = false;
    };
    ShaderProgram& Default();
    ShaderProgram Build(const std::string& name, const std::string& vertex, const std::string& fragment);

    GlesDevice& m_Device;
    std::unordered_map<const Shader*, Entry> m_Entries;
    ShaderProgram m_Default;
};

} // namespace engine
