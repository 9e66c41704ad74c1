// A camera: seen from its object's position and rotation, looking along its +z axis, projected
// orthographically (orthographicSize is half the view's height) or in perspective (vertical field
// of view in degrees). Converts world points to screen points (pixels from the bottom-left, z the
// distance in front) and back. Main() is the camera marked main, else the first active one.
// Thread rule: main thread only. Lifetime: a component of its object.
#pragma once

#include "engine/core/Math.h"
#include "engine/scene/Component.h"

namespace engine {

class Camera : public Cloneable<Camera> {
public:
    static Camera* Main();

    bool Orthographic() const { return m_Orthographic; }
    void SetOrthographic(bool ortho) { m_Orthographic = ortho; }
    float OrthographicSize() const { return m_OrthographicSize; }
    void SetOrthographicSize(float size) { m_OrthographicSize = size; }
    float FieldOfView() const { return m_FieldOfView; }
    // Kept within (0, 179] degrees.
    void SetFieldOfView(float degrees);
    float NearClipPlane() const { return m_Near; }
    float FarClipPlane() const { return m_Far; }
    void SetClipPlanes(float nearPlane, float farPlane) {
        m_Near = nearPlane;
        m_Far = farPlane;
    }
    bool IsMainCamera() const { return m_Main; }
    void SetMainCamera(bool main) { m_Main = main; }

    float PixelWidth() const;
    float PixelHeight() const;
    float Aspect() const { return PixelWidth() / PixelHeight(); }

    Vector3 WorldToScreenPoint(const Vector3& world) const;
    // A point at screen.z in front of the camera; a perspective camera maps z 0 to its position.
    Vector3 ScreenToWorldPoint(const Vector3& screen) const;

protected:
    void OnAwake() override;

private:
    // Half the view's size at distance z in front of the camera.
    Vector2 HalfExtent(float z) const;

    bool m_Orthographic = false;
    float m_OrthographicSize = 5.0f;
    float m_FieldOfView = 60.0f;
    float m_Near = 0.3f;
    float m_Far = 1000.0f;
    bool m_Main = false;
};

} // namespace engine
