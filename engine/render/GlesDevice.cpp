/*
 * Wraps the OpenGL ES 3 calls for drawing batches of triangles, with textures, programs and
 * off-screen targets handed out as plain GL ids. The constructor binds one vertex array and its
 * two buffers and leaves them bound, and DrawTriangles depends on that state. A frame typically
 * runs from BindRenderTarget and BeginFrame through UseProgram, uniforms and textures to
 * DrawTriangles, then ReadPixels. Errors are collected by Check at the end of the larger steps, so
 * one raised by an unchecked call, such as setting a uniform, surfaces at the next Check.
 */
#include "engine/render/GlesDevice.h"

#include "engine/render/RenderError.h"

#include <GLES3/gl3.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace engine {

namespace {

const char* ErrorName(GLenum error) {
    switch (error) {
    case GL_INVALID_ENUM: return "GL_INVALID_ENUM";
    case GL_INVALID_VALUE: return "GL_INVALID_VALUE";
    case GL_INVALID_OPERATION: return "GL_INVALID_OPERATION";
    case GL_INVALID_FRAMEBUFFER_OPERATION: return "GL_INVALID_FRAMEBUFFER_OPERATION";
    case GL_OUT_OF_MEMORY: return "GL_OUT_OF_MEMORY";
    default: return "an unknown GL error";
    }
}

std::string ShaderLog(GLuint shader) {
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    // GL's length counts the closing zero, so a log of 11 characters reports 12 and the loop below
    // trims the extra byte. Logs are cut at 4096 bytes, and a length of 0 gives an empty string.
    std::string log(static_cast<size_t>(std::clamp(length, 0, 4096)), '\0');
    if (!log.empty()) glGetShaderInfoLog(shader, static_cast<GLsizei>(log.size()), nullptr, log.data());
    while (!log.empty() && (log.back() == '\0' || log.back() == '\n')) log.pop_back();
    return log;
}

std::string ProgramLog(GLuint program) {
    GLint length = 0;
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    std::string log(static_cast<size_t>(std::clamp(length, 0, 4096)), '\0');
    if (!log.empty()) glGetProgramInfoLog(program, static_cast<GLsizei>(log.size()), nullptr, log.data());
    while (!log.empty() && (log.back() == '\0' || log.back() == '\n')) log.pop_back();
    return log;
}

GLuint CompileStage(GLenum stage, const std::string& source, const std::string& name) {
    GLuint shader = glCreateShader(stage);
    const char* text = source.c_str();
    // With no length array, GL reads the source up to its terminating zero.
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        // The log has to be copied before the shader that holds it is deleted.
        const std::string log = ShaderLog(shader);
        glDeleteShader(shader);
        throw RenderError("shader \"" + name + "\": the " + (stage == GL_VERTEX_SHADER ? "vertex" : "fragment") +
                          " stage does not compile: " + log);
    }
    return shader;
}

// The pointer call records the buffer bound to GL_ARRAY_BUFFER at that moment, so the vertex
// buffer must be bound before this runs. With a buffer bound, the last argument is a byte offset
// into it, not an address.
void Attribute(GLuint slot, GLint size, GLenum type, GLboolean normalized, size_t offset) {
    glEnableVertexAttribArray(slot);
    glVertexAttribPointer(slot, size, type, normalized, sizeof(RenderVertex), reinterpret_cast<const void*>(offset));
}

} // namespace

GlesDevice::GlesDevice() {
    // GL returns null here when no context is current, so this test precedes all other GL work.
    if (!glGetString(GL_VERSION)) throw RenderError("no current OpenGL ES context to draw with");
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &m_MaxTextureSize);
    glGenVertexArrays(1, &m_VertexArray);
    glBindVertexArray(m_VertexArray);
    glGenBuffers(1, &m_VertexBuffer);
    glGenBuffers(1, &m_IndexBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, m_VertexBuffer);
    // The index buffer binding is stored in the vertex array, so the vertex array has to be bound
    // before it.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_IndexBuffer);
    Attribute(ATTRIBUTE_POSITION, 3, GL_FLOAT, GL_FALSE, offsetof(RenderVertex, position));
    // Four bytes per colour, normalised so that the shader sees 255 as 1.0.
    Attribute(ATTRIBUTE_COLOR, 4, GL_UNSIGNED_BYTE, GL_TRUE, offsetof(RenderVertex, color));
    Attribute(ATTRIBUTE_UV0, 4, GL_FLOAT, GL_FALSE, offsetof(RenderVertex, uv0));
    Attribute(ATTRIBUTE_UV1, 4, GL_FLOAT, GL_FALSE, offsetof(RenderVertex, uv1));
    Attribute(ATTRIBUTE_UV2, 4, GL_FLOAT, GL_FALSE, offsetof(RenderVertex, uv2));
    Attribute(ATTRIBUTE_UV3, 4, GL_FLOAT, GL_FALSE, offsetof(RenderVertex, uv3));
    // With the factors below, alpha 0.5 drawn over alpha 0.5 leaves 0.5 + 0.5 * (1 - 0.5) = 0.75.
    glEnable(GL_BLEND);
    // Colour blends over what is there; alpha accumulates coverage so read-back pixels are opaque
    // where anything opaque was drawn.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    // Rows are packed without padding, matching the width * 4 bytes per row used by UpdateTexture
    // and ReadPixels.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    Check("setting up the vertex layout");
}

// Needs the context to be current still. Render targets left over are deleted here, but programs
// and textures are not tracked, so their owners must delete them beforehand.
GlesDevice::~GlesDevice() {
    for (const Target& t : m_Targets) {
        glDeleteFramebuffers(1, &t.framebuffer);
        glDeleteRenderbuffers(1, &t.colour);
    }
    glDeleteBuffers(1, &m_VertexBuffer);
    glDeleteBuffers(1, &m_IndexBuffer);
    glDeleteVertexArrays(1, &m_VertexArray);
}

std::string GlesDevice::Version() const {
    const GLubyte* version = glGetString(GL_VERSION);
    const GLubyte* renderer = glGetString(GL_RENDERER);
    return std::string(version ? reinterpret_cast<const char*>(version) : "?") + ", " +
           (renderer ? reinterpret_cast<const char*>(renderer) : "?");
}

void GlesDevice::Check(const char* step) const {
    const GLenum error = glGetError();
    if (error == GL_NO_ERROR) return;
    // GL can hold several error flags at once. The first is reported and the rest are drained, so
    // that a later step is not blamed for them.
    while (glGetError() != GL_NO_ERROR) {
    }
    throw RenderError(std::string("OpenGL ES failed ") + step + ": " + ErrorName(error));
}

unsigned GlesDevice::CreateProgram(const std::string& name, const std::string& vertex, const std::string& fragment) {
    const GLuint vs = CompileStage(GL_VERTEX_SHADER, vertex, name);
    GLuint fs = 0;
    try {
        fs = CompileStage(GL_FRAGMENT_SHADER, fragment, name);
    } catch (...) {
        // The vertex stage already exists when the fragment stage fails, so it is deleted before
        // the error goes on.
        glDeleteShader(vs);
        throw;
    }
    const GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    // Slots take effect only at the next link, so they are bound before it. They are the same
    // slots the constructor described, which lets every program draw from the one vertex layout.
    // Names a shader does not use do no harm.
    glBindAttribLocation(program, ATTRIBUTE_POSITION, "a_position");
    glBindAttribLocation(program, ATTRIBUTE_COLOR, "a_color");
    glBindAttribLocation(program, ATTRIBUTE_UV0, "a_uv");
    glBindAttribLocation(program, ATTRIBUTE_UV0, "a_uv0"); // both spellings of uv0 are in use
    glBindAttribLocation(program, ATTRIBUTE_UV1, "a_uv1");
    glBindAttribLocation(program, ATTRIBUTE_UV2, "a_uv2");
    glBindAttribLocation(program, ATTRIBUTE_UV3, "a_uv3");
    glLinkProgram(program);
    // Attached shaders are only marked for deletion here; GL frees them when the program goes.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE) {
        const std::string log = ProgramLog(program);
        glDeleteProgram(program);
        throw RenderError("shader \"" + name + "\" does not link: " + log);
    }
    Check("linking a shader");
    return program;
}

void GlesDevice::DeleteProgram(unsigned program) { glDeleteProgram(program); }
void GlesDevice::UseProgram(unsigned program) { glUseProgram(program); }

int GlesDevice::UniformLocation(unsigned program, const std::string& name) const {
    return glGetUniformLocation(program, name.c_str());
}

// Samplers, unsigned integers and bool vectors are left out. GL reports an array under the name of
// its first element, such as "x[0]". At most 1024 uniforms are looked at, and names are cut to 255
// characters.
std::vector<std::string> GlesDevice::IntegerUniforms(unsigned program) const {
    std::vector<std::string> names;
    GLint count = 0;
    glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
    for (GLint i = 0; i < std::min(count, 1024); ++i) {
        char name[256];
        GLsizei length = 0;
        GLint size = 0;
        GLenum type = 0;
        glGetActiveUniform(program, static_cast<GLuint>(i), sizeof(name), &length, &size, &type, name);
        if (type == GL_INT || type == GL_INT_VEC2 || type == GL_INT_VEC3 || type == GL_INT_VEC4 || type == GL_BOOL)
            names.emplace_back(name, static_cast<size_t>(std::max(0, length)));
    }
    return names;
}

// The setters write to the program in use, so UseProgram must come first, and the location must
// belong to that program. A location of -1 from UniformLocation is skipped, so callers may set
// uniforms that a shader lacks.
void GlesDevice::SetUniform(int location, float x, float y, float z, float w) {
    if (location >= 0) glUniform4f(location, x, y, z, w);
}
void GlesDevice::SetUniform(int location, float x) {
    if (location >= 0) glUniform1f(location, x);
}
void GlesDevice::SetUniformInt(int location, int x) {
    if (location >= 0) glUniform1i(location, x);
}
void GlesDevice::SetUniformMatrix(int location, const float* columnMajor16) {
    if (location >= 0) glUniformMatrix4fv(location, 1, GL_FALSE, columnMajor16);
}

unsigned GlesDevice::CreateTexture(int width, int height, const uint8_t* rgba) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    // Only level 0 is uploaded. GL's default minifying filter expects mipmaps, and without them
    // the texture would be incomplete and sample as black.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    try {
        // The upload can throw from Check, and the caller would never learn the id, so the texture
        // is deleted first.
        UpdateTexture(texture, width, height, rgba);
    } catch (...) {
        glDeleteTextures(1, &texture);
        throw;
    }
    return texture;
}

// Replaces the whole image, so the size may differ from the last upload. The texture stays bound
// to whichever unit is active, replacing the one bound there.
void GlesDevice::UpdateTexture(unsigned texture, int width, int height, const uint8_t* rgba) {
    // For a 2 x 3 picture a row is 8 bytes and the buffer 24: the top row goes to offset 16 and
    // the bottom row to offset 0.
    const size_t row = static_cast<size_t>(width) * 4;
    m_Flipped.resize(row * static_cast<size_t>(height));
    for (int y = 0; y < height; ++y)
        std::memcpy(m_Flipped.data() + row * static_cast<size_t>(height - 1 - y), rgba + row * static_cast<size_t>(y),
                    row);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, m_Flipped.data());
    // The buffer is kept for reuse up to 4,194,304 bytes, exactly a 1024 x 1024 picture; a 2048 x
    // 1024 one is released after its upload.
    Check("uploading a texture");
    // The staging copy of a big atlas is not kept between uploads.
    if (m_Flipped.size() > (1u << 22)) std::vector<uint8_t>().swap(m_Flipped);
}

void GlesDevice::DeleteTexture(unsigned texture) {
    GLuint t = texture;
    glDeleteTextures(1, &t);
}

// The unit stays active afterwards, so a later CreateTexture or UpdateTexture binds its texture
// there too.
void GlesDevice::BindTexture(int unit, unsigned texture) {
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    glBindTexture(GL_TEXTURE_2D, texture);
}

void GlesDevice::DrawTriangles(const std::vector<RenderVertex>& vertices, const std::vector<uint32_t>& indices) {
    if (indices.empty()) return;
    // Both uploads go to whatever is bound, which is the pair of buffers from the constructor.
    // Each call gives them new storage, so nothing carries over from the previous draw.
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(RenderVertex)), vertices.data(),
                 GL_STREAM_DRAW);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(uint32_t)), indices.data(),
                 GL_STREAM_DRAW);
    // The null pointer means offset 0 in the bound index buffer.
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(indices.size()), GL_UNSIGNED_INT, nullptr);
    Check("drawing");
}

void GlesDevice::SetScissor(const ScissorBox* box) {
    if (!box) {
        glDisable(GL_SCISSOR_TEST);
        return;
    }
    glEnable(GL_SCISSOR_TEST);
    // GL rejects negative sizes, so an inverted box becomes an empty one that clips everything
    // away.
    glScissor(box->x, box->y, std::max(0, box->width), std::max(0, box->height));
}

void GlesDevice::BeginFrame(int width, int height, float r, float g, float b, float a) {
    glViewport(0, 0, width, height);
    // The scissor box limits glClear too, so a box left from the last frame would leave the rest
    // uncleared.
    glDisable(GL_SCISSOR_TEST);
    glClearColor(r, g, b, a);
    glClear(GL_COLOR_BUFFER_BIT);
    Check("clearing the frame");
}

// Each side must be from 1 to m_MaxTextureSize. The new target stays bound on success, and its
// framebuffer id serves as the handle for the other target calls.
unsigned GlesDevice::CreateRenderTarget(int width, int height) {
    if (width <= 0 || height <= 0 || width > m_MaxTextureSize || height > m_MaxTextureSize)
        throw RenderError("an off-screen target of " + std::to_string(width) + " x " + std::to_string(height) +
                          " pixels is outside what this GPU allows (" + std::to_string(m_MaxTextureSize) + ")");
    Target t{};
    glGenRenderbuffers(1, &t.colour);
    glBindRenderbuffer(GL_RENDERBUFFER, t.colour);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    glGenFramebuffers(1, &t.framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, t.framebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, t.colour);
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    // Listed before the status is judged, because DeleteRenderTarget only frees targets it finds
    // in the list.
    m_Targets.push_back(t);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        DeleteRenderTarget(t.framebuffer);
        throw RenderError("the off-screen target is incomplete (status " + std::to_string(status) + ")");
    }
    Check("creating the off-screen target");
    return t.framebuffer;
}

// Ids not in the list, including those already deleted, are ignored. Otherwise the context's own
// framebuffer is bound afterwards, even if a different target was in use, so drawing to another
// one needs a new BindRenderTarget.
void GlesDevice::DeleteRenderTarget(unsigned target) {
    auto it =
        std::find_if(m_Targets.begin(), m_Targets.end(), [&](const Target& t) { return t.framebuffer == target; });
    if (it == m_Targets.end()) return;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &it->framebuffer);
    glDeleteRenderbuffers(1, &it->colour);
    m_Targets.erase(it);
}

void GlesDevice::BindRenderTarget(unsigned target) { glBindFramebuffer(GL_FRAMEBUFFER, target); }

std::vector<uint8_t> GlesDevice::ReadPixels(int width, int height) {
    const size_t row = static_cast<size_t>(width) * 4;
    std::vector<uint8_t> bottomUp(row * static_cast<size_t>(height));
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
    Check("reading the frame back");
    // GL returns the bottom row first. With a height of 3, output row 0 is copied from row 2,
    // which undoes the same flip that UpdateTexture makes on upload.
    std::vector<uint8_t> topDown(bottomUp.size());
    for (int y = 0; y < height; ++y)
        std::memcpy(topDown.data() + row * static_cast<size_t>(y),
                    bottomUp.data() + row * static_cast<size_t>(height - 1 - y), row);
    return topDown;
}

// Blocks until the GPU has completed all commands issued so far.
void GlesDevice::Finish() { glFinish(); }

} // namespace engine
