/*
 * Turns shader assets into linked GL programs and remembers the result, including failure, by the
 * shader's address. Get picks the source for each stage, builds through Build and falls back to
 * the shared default program, which entries marked usesDefault refer to but do not own. The
 * references it returns point into m_Entries or m_Default; adding entries does not move them, but
 * Sweep and Clear can end them.
 */
#include "engine/render/ShaderPrograms.h"

#include "engine/core/Log.h"
#include "engine/render/GlesDevice.h"
#include "engine/render/RenderError.h"

namespace engine {

namespace {

// The engine's shader form: GLSL ES 1.00, attributes a_position, a_color, a_uv (uv0), a_uv1 to
// a_uv3, the projection u_mvp, material properties as uniforms of the same names.
const char* DEFAULT_VERTEX = R"(
attribute vec4 a_position;
attribute vec2 a_uv;
attribute vec4 a_color;
uniform mat4 u_mvp;
varying vec2 v_uv;
varying vec4 v_color;
void main() {
    v_uv = a_uv;
    v_color = a_color;
    gl_Position = u_mvp * a_position;
}
)";

// Multiplies component by component: a texel red of 0.8 with a vertex red of 0.5 and a white
// _Color gives 0.4.
const char* DEFAULT_FRAGMENT = R"(
precision mediump float;
varying vec2 v_uv;
varying vec4 v_color;
uniform sampler2D _MainTex;
uniform vec4 _Color;
void main() {
    gl_FragColor = texture2D(_MainTex, v_uv) * v_color * _Color;
}
)";

// Disabled widgets: the picture's luminance, times the vertex and material colours.
const char* GRAY_FRAGMENT = R"(
precision mediump float;
varying vec2 v_uv;
varying vec4 v_color;
uniform sampler2D _MainTex;
uniform vec4 _Color;
void main() {
    vec4 c = texture2D(_MainTex, v_uv) * v_color;
    float y = dot(c.rgb, vec3(0.299, 0.587, 0.114));
    gl_FragColor = vec4(vec3(y), c.a) * _Color;
}
)";

} // namespace

// Both built-in shaders share one vertex stage and differ only in the fragment stage.
const char* ShaderPrograms::BuiltinVertex(const std::string& shaderName) {
    return shaderName == "UI/Default" || shaderName == "UI/Gray" ? DEFAULT_VERTEX : nullptr;
}

const char* ShaderPrograms::BuiltinFragment(const std::string& shaderName) {
    if (shaderName == "UI/Default") return DEFAULT_FRAGMENT;
    if (shaderName == "UI/Gray") return GRAY_FRAGMENT;
    return nullptr;
}

ShaderPrograms::~ShaderPrograms() { Clear(); }

ShaderProgram ShaderPrograms::Build(const std::string& name, const std::string& vertex, const std::string& fragment) {
    ShaderProgram p;
    p.program = m_Device.CreateProgram(name, vertex, fragment);
    p.mvp = m_Device.UniformLocation(p.program, "u_mvp");
    p.integerUniforms = m_Device.IntegerUniforms(p.program);
    return p;
}

// Program 0 means not built yet. An error from this build is not caught here or in Get, since
// there is nothing left to fall back to.
ShaderProgram& ShaderPrograms::Default() {
    if (!m_Default.program) m_Default = Build("UI/Default", DEFAULT_VERTEX, DEFAULT_FRAGMENT);
    return m_Default;
}

ShaderProgram& ShaderPrograms::Get(const Shader* shader) {
    if (!shader) return Default();
    auto it = m_Entries.find(shader);
    // The weak reference must still give this very shader; otherwise the address has passed to a
    // new one and the entry is replaced below.
    if (it != m_Entries.end() && it->second.shader.Get() == shader)
        return it->second.usesDefault ? Default() : it->second.program;
    if (it != m_Entries.end()) {
        // An entry that uses the default has no program of its own to delete.
        if (!it->second.usesDefault) m_Device.DeleteProgram(it->second.program.program);
        m_Entries.erase(it);
    }
    Entry entry;
    entry.shader = WeakRef<Shader>(const_cast<Shader*>(shader));
    std::string vertex = shader->StageSource("vertex"), fragment = shader->StageSource("fragment");
    // Each stage falls back separately: a "UI/Gray" shader with only a vertex stage keeps it and
    // gets the built-in gray fragment stage. Under a name that is not built in, a missing stage
    // leads to the default program.
    if (vertex.empty() && BuiltinVertex(shader->ShaderName())) vertex = BuiltinVertex(shader->ShaderName());
    if (fragment.empty() && BuiltinFragment(shader->ShaderName())) fragment = BuiltinFragment(shader->ShaderName());
    if (vertex.empty() || fragment.empty()) {
        Log::Warning("shader \"" + Log::Quote(shader->ShaderName()) +
                     "\" has no vertex or fragment stage: drawn with UI/Default");
        entry.usesDefault = true;
    } else {
        try {
            entry.program = Build(shader->ShaderName(), vertex, fragment);
        } catch (const RenderError& e) {
            Log::Error(std::string(e.what()) + ": drawn with UI/Default");
            // The failed entry is stored too, so later calls return the default without compiling
            // or logging again.
            entry.usesDefault = true;
        }
    }
    Entry& stored = m_Entries.emplace(shader, std::move(entry)).first->second;
    return stored.usesDefault ? Default() : stored.program;
}

int ShaderPrograms::Uniform(ShaderProgram& program, const std::string& name) {
    auto it = program.uniforms.find(name);
    if (it != program.uniforms.end()) return it->second;
    // An absent uniform gives -1, which is cached as well, so GL is asked once per name and
    // program.
    const int location = m_Device.UniformLocation(program.program, name);
    program.uniforms.emplace(name, location);
    return location;
}

bool ShaderPrograms::IsIntUniform(const ShaderProgram& program, const std::string& name) {
    for (const std::string& n : program.integerUniforms)
        if (n == name) return true;
    return false;
}

void ShaderPrograms::Sweep() {
    // Erasing returns the next iterator, so the loop steps forward itself only past shaders that
    // still exist.
    for (auto it = m_Entries.begin(); it != m_Entries.end();) {
        if (it->second.shader.Get()) {
            ++it;
            continue;
        }
        if (!it->second.usesDefault) m_Device.DeleteProgram(it->second.program.program);
        it = m_Entries.erase(it);
    }
}

void ShaderPrograms::Clear() {
    for (auto& [shader, entry] : m_Entries)
        if (!entry.usesDefault) m_Device.DeleteProgram(entry.program.program);
    m_Entries.clear();
    if (m_Default.program) m_Device.DeleteProgram(m_Default.program);
    // Back to program 0, so that Default builds it anew if it is asked for again.
    m_Default = {};
}

} // namespace engine
