// Spacing of the attempts of one transfer: the first retry at once, then exponential back-off
// with full jitter (a uniform delay between 0 and a bound that doubles from the base up to the
// ceiling), back to the start once the transfer made progress. A failing server is thus asked at
// a falling rate instead of as fast as the loop can spin.
// Thread rule: one owner. Lifetime: a value held by the loop that retries.
#pragma once

#include <cstdint>
#include <functional>

class RetryBackoff {
public:
    // uniform() returns a value in [0, 1); the default draws from a generator seeded per process.
    RetryBackoff(double baseSeconds, double maxSeconds, std::function<double()> uniform = {});
    // From the current settings.
    RetryBackoff();

    // The seconds to wait before the next attempt, after a failed one.
    double NextDelay();
    // The transfer made progress: the next failure retries at once again.
    void Reset() { m_Failures = 0; }
    uint32_t Failures() const { return m_Failures; }
    // The bound of the jitter for the given failure count (0 for the first).
    double Bound(uint32_t failures) const;

private:
    double m_Base;
    double m_Max;
    std::function<double()> m_Uniform;
    uint32_t m_Failures = 0;
};
