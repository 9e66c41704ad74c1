// Where the renderer's frames go when they are shown: a window with its own GL context. The
// render service draws into its default framebuffer and presents it.
// Thread rule: main thread. Lifetime: owned by whoever opened it; detach it from the render
// service before destroying it.
#pragma once

namespace engine {

class RenderSurface {
public:
    virtual ~RenderSurface() = default;
    virtual void MakeCurrent() = 0;
    // Drawable size in pixels.
    virtual int PixelWidth() const = 0;
    virtual int PixelHeight() const = 0;
    virtual void Present() = 0;
    // Frames per second of the display it is shown on.
    virtual double RefreshRate() const = 0;
    // The render service no longer draws into it (detached, or the service is going away).
    virtual void OnDetached() {}
};

} // namespace engine
