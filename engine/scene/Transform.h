// Position, rotation and scale of a scene object relative to its parent, with conversions
// between local and world space. Thread rule: main thread only.
// Lifetime: a member of its GameObject; reads the parent chain on every world query.
#pragma once

#include "engine/core/Math.h"

namespace engine {

class GameObject;

class Transform {
public:
    explicit Transform(GameObject& owner) : m_Owner(&owner) {}

    Vector3 LocalPosition() const { return m_LocalPosition; }
    void SetLocalPosition(const Vector3& p) { m_LocalPosition = p; }
    Quaternion LocalRotation() const { return m_LocalRotation; }
    void SetLocalRotation(const Quaternion& q) { m_LocalRotation = q; }
    Vector3 LocalEulerAngles() const { return m_LocalRotation.EulerAngles(); }
    void SetLocalEulerAngles(const Vector3& e) { m_LocalRotation = Quaternion::Euler(e); }
    Vector3 LocalScale() const { return m_LocalScale; }
    void SetLocalScale(const Vector3& s) { m_LocalScale = s; }

    Vector3 Position() const;
    void SetPosition(const Vector3& world);
    Quaternion Rotation() const;
    void SetRotation(const Quaternion& world);
    Vector3 EulerAngles() const { return Rotation().EulerAngles(); }

    // Local point of this transform to world space, and back.
    Vector3 TransformPoint(const Vector3& local) const;
    Vector3 InverseTransformPoint(const Vector3& world) const;

    GameObject& Owner() const { return *m_Owner; }
    Transform* Parent() const;

private:
    friend class GameObject;
    GameObject* m_Owner;
    Vector3 m_LocalPosition;
    Quaternion m_LocalRotation;
    Vector3 m_LocalScale = Vector3::One();
};

} // namespace engine
