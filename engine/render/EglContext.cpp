/*
 * Makes an OpenGL ES 3 context that needs no window and makes it current on the calling thread.
 * The constructor asks for a surfaceless display first and takes the default display with a tiny
 * pbuffer when it gets none, then initialises, picks a configuration, creates the context and ends
 * in MakeCurrent. The handles live in State, which the constructor fills and the destructor
 * releases. A step that fails throws RenderError through Fail.
 */
#include "engine/render/EglContext.h"

#include "engine/render/RenderError.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstring>

namespace engine {

// Defined here so that the header needs no EGL types. The surface stays EGL_NO_SURFACE on the
// surfaceless path, and both MakeCurrent and the destructor rely on that.
struct EglContext::State {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLSurface surface = EGL_NO_SURFACE;
    EGLContext context = EGL_NO_CONTEXT;
};

namespace {

std::string EglErrorName(EGLint error) {
    switch (error) {
    case EGL_NOT_INITIALIZED: return "EGL_NOT_INITIALIZED";
    case EGL_BAD_ACCESS: return "EGL_BAD_ACCESS";
    case EGL_BAD_ALLOC: return "EGL_BAD_ALLOC";
    case EGL_BAD_ATTRIBUTE: return "EGL_BAD_ATTRIBUTE";
    case EGL_BAD_CONFIG: return "EGL_BAD_CONFIG";
    case EGL_BAD_CONTEXT: return "EGL_BAD_CONTEXT";
    case EGL_BAD_DISPLAY: return "EGL_BAD_DISPLAY";
    case EGL_BAD_MATCH: return "EGL_BAD_MATCH";
    case EGL_BAD_PARAMETER: return "EGL_BAD_PARAMETER";
    case EGL_BAD_SURFACE: return "EGL_BAD_SURFACE";
    // Codes without a case are shown in decimal: EGL_CONTEXT_LOST, 0x300E, reads as "EGL error
    // 12302".
    default: return "EGL error " + std::to_string(error);
    }
}

[[noreturn]] void Fail(const std::string& step) {
    throw RenderError("no off-screen OpenGL ES 3 context: " + step + " failed (" + EglErrorName(eglGetError()) + ")");
}

// Matches whole words in the space-separated list, since one extension name can be the start of
// another. Looking for "A_b" in "A_bc A_b", the hit at 0 is rejected because 'c' follows, and the
// hit at 5 is accepted.
bool HasClientExtension(const char* name) {
    const char* all = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    // The query gives null where EGL has no client extensions, which counts as not supported.
    if (!all) return false;
    const size_t n = std::strlen(name);
    for (const char* p = std::strstr(all, name); p; p = std::strstr(p + 1, name))
        if ((p == all || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0')) return true;
    return false;
}

EGLDisplay OpenSurfacelessDisplay() {
    if (!HasClientExtension("EGL_MESA_platform_surfaceless")) return EGL_NO_DISPLAY;
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    // Every way out without a display returns EGL_NO_DISPLAY, which sends the constructor to the
    // pbuffer path.
    if (!getPlatformDisplay) return EGL_NO_DISPLAY;
    return getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
}

} // namespace

EglContext::EglContext() : m_State(std::make_unique<State>()) {
    State& s = *m_State;
    s.display = OpenSurfacelessDisplay();
    // m_Kind also steers the constructor below, so its spelling must match the comparisons with
    // "pbuffer".
    m_Kind = "surfaceless";
    if (s.display == EGL_NO_DISPLAY) {
        s.display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
        m_Kind = "pbuffer";
    }
    if (s.display == EGL_NO_DISPLAY) Fail("opening an EGL display");
    EGLint major = 0, minor = 0;
    if (!eglInitialize(s.display, &major, &minor)) Fail("eglInitialize");
    // eglCreateContext makes a context for the API bound at that moment, so this has to come
    // first.
    if (!eglBindAPI(EGL_OPENGL_ES_API)) Fail("choosing OpenGL ES");
    // A mask of 0 accepts any configuration. Leaving the attribute out would ask for window
    // support, EGL's default.
    const EGLint surfaceType = m_Kind == "pbuffer" ? EGL_PBUFFER_BIT : 0;
    const EGLint configAttributes[] = {EGL_RENDERABLE_TYPE,
                                       EGL_OPENGL_ES3_BIT,
                                       EGL_SURFACE_TYPE,
                                       surfaceType,
                                       EGL_RED_SIZE,
                                       8,
                                       EGL_GREEN_SIZE,
                                       8,
                                       EGL_BLUE_SIZE,
                                       8,
                                       EGL_ALPHA_SIZE,
                                       8,
                                       EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    // EGL reports success even when nothing matches, so the count is tested as well.
    if (!eglChooseConfig(s.display, configAttributes, &config, 1, &count) || count < 1) {
        eglTerminate(s.display);
        Fail("finding an OpenGL ES 3 configuration");
    }
    const EGLint contextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_NONE};
    s.context = eglCreateContext(s.display, config, EGL_NO_CONTEXT, contextAttributes);
    if (s.context == EGL_NO_CONTEXT) {
        eglTerminate(s.display);
        Fail("eglCreateContext");
    }
    if (m_Kind == "pbuffer") {
        // One pixel is enough to make the context current; larger pictures need a render target.
        const EGLint pbufferAttributes[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
        s.surface = eglCreatePbufferSurface(s.display, config, pbufferAttributes);
        if (s.surface == EGL_NO_SURFACE) {
            // The destructor does not run when the constructor throws, so the context is released
            // here, before its display.
            eglDestroyContext(s.display, s.context);
            eglTerminate(s.display);
            Fail("eglCreatePbufferSurface");
        }
    }
    MakeCurrent();
}

EglContext::~EglContext() {
    State& s = *m_State;
    // A context that is still current would only be marked for deletion, so it is let go first.
    eglMakeCurrent(s.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (s.surface != EGL_NO_SURFACE) eglDestroySurface(s.display, s.surface);
    eglDestroyContext(s.display, s.context);
    // The display stays initialised: EGL displays are shared per process, and terminating it
    // would pull the rug from under another context of the same process.
}

void EglContext::MakeCurrent() {
    State& s = *m_State;
    if (!eglMakeCurrent(s.display, s.surface, s.surface, s.context)) Fail("eglMakeCurrent");
}

} // namespace engine
