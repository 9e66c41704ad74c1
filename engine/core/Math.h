// Small vector and rotation math for transforms: 3-vectors, quaternions (Euler angles in
// degrees, applied Z, then X, then Y) and the compositions a transform needs.
// Thread rule: plain values. Lifetime: values.
#pragma once

#include <cmath>

namespace engine {

struct Vector3 {
    float x = 0, y = 0, z = 0;
    constexpr Vector3() = default;
    constexpr Vector3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
    Vector3 operator+(const Vector3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    Vector3 operator-(const Vector3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    Vector3 operator*(float s) const { return {x * s, y * s, z * s}; }
    // Multiplies component by component, unlike the operator above, which takes one factor for all
    // three.
    Vector3 Scale(const Vector3& o) const { return {x * o.x, y * o.y, z * o.z}; }
    // Exact comparison without a tolerance: results that differ by rounding are unequal, and a NaN
    // component makes a vector unequal even to itself.
    bool operator==(const Vector3& o) const { return x == o.x && y == o.y && z == o.z; }
    static constexpr Vector3 One() { return {1, 1, 1}; }
};

struct Vector2 {
    float x = 0, y = 0;
    constexpr Vector2() = default;
    constexpr Vector2(float x_, float y_) : x(x_), y(y_) {}
    Vector2 operator+(const Vector2& o) const { return {x + o.x, y + o.y}; }
    Vector2 operator-(const Vector2& o) const { return {x - o.x, y - o.y}; }
    Vector2 operator*(float s) const { return {x * s, y * s}; }
    Vector2 Scale(const Vector2& o) const { return {x * o.x, y * o.y}; }
    float Length() const { return std::sqrt(x * x + y * y); }
    bool operator==(const Vector2& o) const { return x == o.x && y == o.y; }
    // Each axis has its own factor, and factors outside 0 to 1 extrapolate. From (0, 0) to (10,
    // 20) with t = (0.5, 0.25) the result is (5, 5).
    static constexpr Vector2 Lerp(const Vector2& a, const Vector2& b, const Vector2& t) {
        return {a.x + (b.x - a.x) * t.x, a.y + (b.y - a.y) * t.y};
    }
};

struct Vector4 {
    float x = 0, y = 0, z = 0, w = 0;
    constexpr Vector4() = default;
    constexpr Vector4(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
    bool operator==(const Vector4& o) const { return x == o.x && y == o.y && z == o.z && w == o.w; }
};

// A rotation as a quaternion with w as the scalar part. The default value is the identity, so a
// fresh one leaves vectors unchanged.
struct Quaternion {
    float x = 0, y = 0, z = 0, w = 1;

    static Quaternion Identity() { return {}; }
    static Quaternion Euler(const Vector3& degrees);
    Vector3 EulerAngles() const;
    // Negating the vector part gives the conjugate, which equals the inverse only at unit length;
    // nothing here normalizes.
    Quaternion Inverse() const { return {-x, -y, -z, w}; }
    // Order matters: in a * b the right-hand rotation b acts on a vector first, then a. Rounding
    // errors build up over long chains of products, as the result is not normalized.
    Quaternion operator*(const Quaternion& q) const {
        return {w * q.x + x * q.w + y * q.z - z * q.y, w * q.y - x * q.z + y * q.w + z * q.x,
                w * q.z + x * q.y - y * q.x + z * q.w, w * q.w - x * q.x - y * q.y - z * q.z};
    }
    Vector3 operator*(const Vector3& v) const;
};

} // namespace engine
