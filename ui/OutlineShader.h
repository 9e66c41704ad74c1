// The built-in shader "OutlineEx_" that the outline effect draws text with: the glyph where uv0
// lies inside the glyph's own texture rectangle (uv1.xy to uv2.xy), and "_OutlineColor" where the
// glyph's coverage within "_OutlineWidth" texels reaches the pixel. Its stages are GLSL text for a
// renderer to compile; Install registers it with the built-in resources at the path "OutlineEx_".
// Thread rule: main thread only. Lifetime: the registered shader lives with the built-in resources.
#pragma once

#include "engine/assets/BuiltinResources.h"
#include "engine/assets/Shader.h"

#include <string_view>

class OutlineShader {
public:
    static constexpr const char* NAME = "OutlineEx_";
    static constexpr const char* COLOR_PROPERTY = "_OutlineColor";
    static constexpr const char* WIDTH_PROPERTY = "_OutlineWidth";

    // The shader file (our ".shader" text form).
    static std::string_view Source();
    // Registers the shader at "OutlineEx_" unless that path holds one already; returns it.
    static engine::Shader& Install(engine::BuiltinResources& resources);
};
