/*
 * Turns a count of failures into a random delay below a doubling, capped bound.
 */
#include "Main/update/RetryBackoff.h"

#include "Main/update/UpdateSettings.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace {

double DefaultUniform() {
    static std::mt19937_64 generator{std::random_device{}()};
    return std::uniform_real_distribution<double>(0.0, 1.0)(generator);
}

} // namespace

RetryBackoff::RetryBackoff(double baseSeconds, double maxSeconds, std::function<double()> uniform)
    : m_Base(baseSeconds), m_Max(maxSeconds), m_Uniform(uniform ? std::move(uniform) : DefaultUniform) {}

RetryBackoff::RetryBackoff()
    : RetryBackoff(UpdateSettings::Current().retryBaseSeconds, UpdateSettings::Current().retryMaxSeconds) {}

double RetryBackoff::Bound(uint32_t failures) const {
    // For base 1 and ceiling 10, failures 0 to 5 give the bounds 0, 1, 2, 4, 8 and 10.
    if (failures == 0) return 0.0;
    // 2^(failures-1) overflows nothing: the exponent stops growing once the ceiling is reached.
    double bound = m_Base * std::ldexp(1.0, static_cast<int>(std::min<uint32_t>(failures - 1, 62)));
    return std::min(bound, m_Max);
}

double RetryBackoff::NextDelay() {
    // Uses the count before raising it, so the first call returns 0.
    double delay = Bound(m_Failures) * std::clamp(m_Uniform(), 0.0, 1.0);
    // Stops at the maximum, since wrapping round to 0 would bring back immediate retries.
    if (m_Failures < UINT32_MAX) ++m_Failures;
    return delay;
}
