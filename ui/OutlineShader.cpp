#include "ui/OutlineShader.h"

#include "engine/assets/ShaderReader.h"

namespace {

// The outline is found by sampling the glyph's coverage on a ring of 12 directions at the outline
// width and at half of it, clamped to the glyph's own rectangle so that neighbouring glyphs of the
// atlas never bleed in. Widths are in texels of the font texture, which for text drawn at its
// native size are the widget's local units.
constexpr const char* SOURCE = R"(# Single-pass text outline for the outline mesh effect.
shader "OutlineEx_"
property _MainTex texture white
property _Color color 1 1 1 1
property _OutlineColor color 1 1 1 1
property _OutlineWidth int 0
stage vertex
attribute vec4 a_position;
attribute vec4 a_color;
attribute vec2 a_uv0;
attribute vec2 a_uv1;
attribute vec2 a_uv2;
uniform mat4 u_mvp;
varying vec4 v_color;
varying vec2 v_uv;
varying vec2 v_rectMin;
varying vec2 v_rectMax;
void main() {
    v_color = a_color;
    v_uv = a_uv0;
    v_rectMin = a_uv1;
    v_rectMax = a_uv2;
    gl_Position = u_mvp * a_position;
}
stage fragment
precision mediump float;
uniform sampler2D _MainTex;
uniform vec4 _MainTex_TexelSize;
uniform vec4 _Color;
uniform vec4 _OutlineColor;
uniform int _OutlineWidth;
varying vec4 v_color;
varying vec2 v_uv;
varying vec2 v_rectMin;
varying vec2 v_rectMax;

float inside(vec2 uv) {
    vec2 s = step(v_rectMin, uv) * step(uv, v_rectMax);
    return s.x * s.y;
}

float coverage(vec2 uv) {
    return texture2D(_MainTex, clamp(uv, v_rectMin, v_rectMax)).a * inside(uv);
}

void main() {
    float glyph = coverage(v_uv);
    float width = float(_OutlineWidth);
    float ring = 0.0;
    if (width > 0.0) {
        vec2 texel = _MainTex_TexelSize.xy;
        for (int i = 0; i < 12; ++i) {
            float a = 6.2831853 * float(i) / 12.0;
            vec2 dir = vec2(cos(a), sin(a)) * texel;
            ring = max(ring, coverage(v_uv + dir * width));
            ring = max(ring, coverage(v_uv + dir * width * 0.5));
        }
    }
    vec4 text = vec4(v_color.rgb, v_color.a * glyph) * _Color;
    vec4 outline = vec4(_OutlineColor.rgb, _OutlineColor.a * v_color.a * ring);
    // The glyph over its outline: the outline shows where the glyph leaves coverage uncovered.
    float a = text.a + outline.a * (1.0 - text.a);
    vec3 rgb = a > 0.0 ? (text.rgb * text.a + outline.rgb * outline.a * (1.0 - text.a)) / a : vec3(0.0);
    gl_FragColor = vec4(rgb, a);
}
)";

} // namespace

std::string_view OutlineShader::Source() { return SOURCE; }

engine::Shader& OutlineShader::Install(engine::BuiltinResources& resources) {
    if (engine::AssetRef<engine::Shader> existing = resources.LoadAsset<engine::Shader>(NAME)) return *existing;
    auto shader = engine::ShaderReader::Parse(NAME, SOURCE, "built-in shader OutlineEx_");
    return static_cast<engine::Shader&>(resources.RegisterAsset(NAME, std::move(shader)));
}
