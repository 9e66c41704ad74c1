// The OpenGL ES 3 calls the renderer makes, behind plain types: programs, textures, a streamed
// vertex and index buffer, blending, scissor, an off-screen render target and pixel read-back.
// Every GL failure becomes a RenderError here. Needs a current context (EglContext, the window).
// Thread rule: the thread whose context is current. Lifetime: the context's; objects it made
// must be deleted through it while the context lives.
#pragma once

#include "engine/render/RenderVertex.h"

#include <cstdint>
#include <string>
#include <vector>

namespace engine {

struct ScissorBox {
    int x = 0, y = 0, width = 0, height = 0; // pixels, origin bottom-left
};

class GlesDevice {
public:
    GlesDevice();
    ~GlesDevice();
    GlesDevice(const GlesDevice&) = delete;
    GlesDevice& operator=(const GlesDevice&) = delete;

    std::string Version() const;
    int MaxTextureSize() const { return m_MaxTextureSize; }

    // Compiles and links; attributes a_position, a_color, a_uv or a_uv0 (uv0), a_uv1..a_uv3 get fixed slots.
    // Throws RenderError with the compiler's log, named after name.
    unsigned CreateProgram(const std::string& name, const std::string& vertex, const std::string& fragment);
    void DeleteProgram(unsigned program);
    void UseProgram(unsigned program);
    // -1 when the program has no such active uniform.
    int UniformLocation(unsigned program, const std::string& name) const;
    // Names of the program's active uniforms of integer type (int, ivec, bool).
    std::vector<std::string> IntegerUniforms(unsigned program) const;
    void SetUniform(int location, float x, float y, float z, float w);
    void SetUniform(int location, float x);
    void SetUniformInt(int location, int x);
    void SetUniformMatrix(int location, const float* columnMajor16);

    // rgba rows top to bottom; uploaded bottom row first so that v = 0 is the picture's bottom.
    unsigned CreateTexture(int width, int height, const uint8_t* rgba);
    void UpdateTexture(unsigned texture, int width, int height, const uint8_t* rgba);
    void DeleteTexture(unsigned texture);
    void BindTexture(int unit, unsigned texture);

    // Streams vertices and indices and draws them as one triangle list.
    void DrawTriangles(const std::vector<RenderVertex>& vertices, const std::vector<uint32_t>& indices);
    void SetScissor(const ScissorBox* box); // null: no clipping
    void BeginFrame(int width, int height, float r, float g, float b, float a);

    // An off-screen RGBA8 colour target; Bind(0) draws to the context's own surface again.
    unsigned CreateRenderTarget(int width, int height);
    void DeleteRenderTarget(unsigned target);
    void BindRenderTarget(unsigned target);
    // The bound target's pixels, rows top to bottom, RGBA8.
    std::vector<uint8_t> ReadPixels(int width, int height);
    void Finish();

private:
    void Check(const char* step) const;

    int m_MaxTextureSize = 0;
    unsigned m_VertexArray = 0;
    unsigned m_VertexBuffer = 0;
    unsigned m_IndexBuffer = 0;
    std::vector<uint8_t> m_Flipped;
    struct Target {
        unsigned framebuffer, colour;
    };
    std::vector<Target> m_Targets;
};

} // namespace engine
