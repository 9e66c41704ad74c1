/*
 * Computes world values on demand by recursing up the parent chain, with nothing cached, so a
 * change to a parent shows in the next query. The setters convert a world value into the parent's
 * space and store only the local result.
 */
#include "engine/scene/Transform.h"

#include "engine/scene/GameObject.h"

namespace engine {

Transform* Transform::Parent() const {
    GameObject* p = m_Owner->Parent();
    return p ? &p->GetTransform() : nullptr;
}

// Scale, then rotation, then position: unrotated, with scale 2 and position (5,0,0), the point
// (1,0,0) becomes (7,0,0) in the parent's space.
Vector3 Transform::TransformPoint(const Vector3& local) const {
    Vector3 v = m_LocalPosition + m_LocalRotation * local.Scale(m_LocalScale);
    const Transform* parent = Parent();
    return parent ? parent->TransformPoint(v) : v;
}

// Undoes the ancestors first, from the root down, then this transform's steps in reverse order.
Vector3 Transform::InverseTransformPoint(const Vector3& world) const {
    const Transform* parent = Parent();
    Vector3 inParent = parent ? parent->InverseTransformPoint(world) : world;
    Vector3 d = m_LocalRotation.Inverse() * (inParent - m_LocalPosition);
    // A zero scale cannot be undone; that axis gives 0 instead of infinity or NaN.
    auto div = [](float a, float b) { return b == 0.0f ? 0.0f : a / b; };
    return {div(d.x, m_LocalScale.x), div(d.y, m_LocalScale.y), div(d.z, m_LocalScale.z)};
}

Vector3 Transform::Position() const {
    const Transform* parent = Parent();
    return parent ? parent->TransformPoint(m_LocalPosition) : m_LocalPosition;
}

void Transform::SetPosition(const Vector3& world) {
    const Transform* parent = Parent();
    m_LocalPosition = parent ? parent->InverseTransformPoint(world) : world;
}

Quaternion Transform::Rotation() const {
    const Transform* parent = Parent();
    return parent ? parent->Rotation() * m_LocalRotation : m_LocalRotation;
}

void Transform::SetRotation(const Quaternion& world) {
    const Transform* parent = Parent();
    m_LocalRotation = parent ? parent->Rotation().Inverse() * world : world;
}

} // namespace engine
