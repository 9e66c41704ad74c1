// Monotonic time sources for the frame loop: the real steady clock, and a manual clock that
// tests step explicitly so that no test sleeps on the wall clock.
// Thread rule: read on the main thread; ManualClock is stepped by the test's thread.
// Lifetime: shared between the engine and whoever created it.
#pragma once

#include <chrono>

namespace engine {

class Clock {
public:
    virtual ~Clock() = default;
    // Seconds since an arbitrary start.
    virtual double Now() const = 0;
    virtual bool IsManual() const { return false; }
};

class RealClock final : public Clock {
public:
    RealClock() : m_Start(std::chrono::steady_clock::now()) {}
    double Now() const override {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_Start).count();
    }

private:
    std::chrono::steady_clock::time_point m_Start;
};

class ManualClock final : public Clock {
public:
    double Now() const override { return m_Now; }
    bool IsManual() const override { return true; }
    void Advance(double seconds) { m_Now += seconds; }
    void Set(double seconds) { m_Now = seconds; }

private:
    double m_Now = 0.0;
};

} // namespace engine
