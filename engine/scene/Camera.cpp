/*
 * Converts between world and screen points and picks the main camera from a process-wide list of
 * weak references. OnAwake adds a camera to that list, and Main drops expired entries before
 * searching it. Both conversions use HalfExtent at the point's depth, one dividing by it and the
 * other multiplying.
 */
#include "engine/scene/Camera.h"

#include "engine/device/Screen.h"
#include "engine/scene/GameObject.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace engine {

namespace {
std::vector<WeakRef<Camera>>& Cameras() {
    static std::vector<WeakRef<Camera>> cameras;
    return cameras;
}
constexpr float DEG2RAD = 3.14159265358979323846f / 180.0f;
} // namespace

void Camera::OnAwake() {
    auto& all = Cameras();
    std::erase_if(all, [](const WeakRef<Camera>& c) { return !c; });
    all.emplace_back(this);
}

Camera* Camera::Main() {
    auto& all = Cameras();
    std::erase_if(all, [](const WeakRef<Camera>& c) { return !c; });
    Camera* first = nullptr;
    for (auto& ref : all) {
        Camera* c = ref.Get();
        if (!c->IsActiveAndEnabled()) continue;
        if (c->m_Main) return c;
        // Remembers the earliest active camera as the fallback while the search for a marked one
        // goes on.
        if (!first) first = c;
    }
    return first;
}

void Camera::SetFieldOfView(float degrees) {
    // Clamping would let NaN through, so non-finite input becomes 60 first.
    m_FieldOfView = std::isfinite(degrees) ? std::clamp(degrees, 1e-3f, 179.0f) : 60.0f;
}

float Camera::PixelWidth() const { return static_cast<float>(Screen::Width()); }
float Camera::PixelHeight() const { return static_cast<float>(Screen::Height()); }

Vector2 Camera::HalfExtent(float z) const {
    // At 60 degrees and z 10 the half height is tan(30°) * 10, about 5.77; an orthographic view
    // ignores z.
    float halfHeight = m_Orthographic ? m_OrthographicSize : std::tan(m_FieldOfView * 0.5f * DEG2RAD) * z;
    return {halfHeight * Aspect(), halfHeight};
}

Vector3 Camera::WorldToScreenPoint(const Vector3& world) const {
    const Transform& t = GetTransform();
    Vector3 local = t.Rotation().Inverse() * (world - t.Position());
    Vector2 half = HalfExtent(local.z);
    // A perspective view has no extent at z 0, so such a point lands mid-screen instead of
    // dividing by zero.
    auto ndc = [](float v, float h) { return h == 0 ? 0.0f : v / h; };
    return {(ndc(local.x, half.x) + 1) * 0.5f * PixelWidth(), (ndc(local.y, half.y) + 1) * 0.5f * PixelHeight(),
            local.z};
}

Vector3 Camera::ScreenToWorldPoint(const Vector3& screen) const {
    Vector2 half = HalfExtent(screen.z);
    // Maps pixels to -1..1: x 600 of 800 gives 0.5.
    Vector3 local{(screen.x / PixelWidth() * 2 - 1) * half.x, (screen.y / PixelHeight() * 2 - 1) * half.y, screen.z};
    const Transform& t = GetTransform();
    return t.Position() + t.Rotation() * local;
}

} // namespace engine
