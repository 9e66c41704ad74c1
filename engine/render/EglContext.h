// An OpenGL ES 3 context with no window and no display (Mesa's surfaceless platform, a pbuffer
// where that is missing), for drawing off-screen: screenshots when headless, tests, benchmarks.
// Throws RenderError with the EGL reason when none can be made.
// Thread rule: made current on the creating thread; use it there. Lifetime: owned by its user;
// everything drawn with it must be released before it is destroyed.
#pragma once

#include <memory>
#include <string>

namespace engine {

class EglContext {
public:
    EglContext();
    ~EglContext();
    EglContext(const EglContext&) = delete;
    EglContext& operator=(const EglContext&) = delete;

    void MakeCurrent();
    // "surfaceless" or "pbuffer".
    const std::string& Kind() const { return m_Kind; }

private:
    struct State;
    std::unique_ptr<State> m_State;
    std::string m_Kind;
};

} // namespace engine
