/*
 * Converts between Euler angles in degrees and quaternions, and rotates vectors by them. The
 * formulas assume unit quaternions, which Euler yields up to rounding.
 */
#include "engine/core/Math.h"

namespace engine {
namespace {
constexpr float DEG2RAD = 3.14159265358979323846f / 180.0f;
constexpr float RAD2DEG = 180.0f / 3.14159265358979323846f;

// Brings an angle into one positive turn: -90 becomes 270 and 450 becomes 90. fmod keeps the sign
// of its input, hence the added turn.
float NormalizeDegrees(float a) {
    a = std::fmod(a, 360.0f);
    if (a < 0) a += 360.0f;
    return a;
}

// The axis must have unit length. The half angle is what a quaternion stores: 180 degrees about Y
// gives y = 1 and w near 0.
Quaternion AxisAngle(float ax, float ay, float az, float degrees) {
    float h = degrees * DEG2RAD * 0.5f;
    float s = std::sin(h);
    return {ax * s, ay * s, az * s, std::cos(h)};
}
} // namespace

Quaternion Quaternion::Euler(const Vector3& d) {
    // Rotation about Z first, then X, then Y: q = qy * qx * qz.
    return AxisAngle(0, 1, 0, d.y) * AxisAngle(1, 0, 0, d.x) * AxisAngle(0, 0, 1, d.z);
}

Vector3 Quaternion::EulerAngles() const {
    float sinX = 2.0f * (w * x - y * z);
    float ex;
    // Rounding can push the sine past 1, where asin would return NaN, so the pitch is pinned to 90
    // degrees with the sine's sign.
    if (std::fabs(sinX) >= 1.0f)
        ex = std::copysign(90.0f, sinX);
    else
        ex = std::asin(sinX) * RAD2DEG;
    float ey = std::atan2(2.0f * (w * y + x * z), 1.0f - 2.0f * (x * x + y * y)) * RAD2DEG;
    float ez = std::atan2(2.0f * (w * z + x * y), 1.0f - 2.0f * (x * x + z * z)) * RAD2DEG;
    return {NormalizeDegrees(ex), NormalizeDegrees(ey), NormalizeDegrees(ez)};
}

Vector3 Quaternion::operator*(const Vector3& v) const {
    // v' = q v q^-1, expanded.
    float tx = 2.0f * (y * v.z - z * v.y);
    // The t values are twice the cross product of (x, y, z) and v; the result is v + w * t plus
    // the cross product of (x, y, z) and t.
    float ty = 2.0f * (z * v.x - x * v.z);
    float tz = 2.0f * (x * v.y - y * v.x);
    return {v.x + w * tx + (y * tz - z * ty), v.y + w * ty + (z * tx - x * tz), v.z + w * tz + (x * ty - y * tx)};
}

} // namespace engine
