// The one error type of the renderer and the window: an OpenGL ES, EGL or SDL failure, already
// worded for a person ("no OpenGL ES 3 context: EGL_NOT_INITIALIZED"), raised at the wrapper that
// called the library. Thread rule: value. Lifetime: value.
#pragma once

#include <stdexcept>
#include <string>

namespace engine {

class RenderError : public std::runtime_error {
public:
    explicit RenderError(const std::string& message) : std::runtime_error(message) {}
};

} // namespace engine
