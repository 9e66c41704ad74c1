// The speed of the transfer the terminal view follows, and whether it has stalled: the rate is
// measured over half-second windows and smoothed; once no byte has come for STALL_SECONDS the
// transfer counts as stalled and its rate as unknown, so the view promises no time left that the
// bytes do not back (a smoothed rate only decays towards zero, and its estimate grows to hours).
// Thread rule: one owner (the view, on the main thread). Lifetime: a value.
#pragma once

class TransferRate {
public:
    static constexpr double WINDOW_SECONDS = 0.5;
    static constexpr double STALL_SECONDS = 3.0;

    // Forgets the transfer: the next sample starts a new one.
    void Reset();
    // The transfer's bytes so far at time now (seconds, any monotonic origin). Fewer bytes than
    // before (the file started again) start a new measurement.
    void Sample(double now, double bytes);
    // Bytes per second, 0 while unknown or stalled.
    double BytesPerSecond(double now) const;
    bool Stalled(double now) const;
    // How long no byte has come (0 while no transfer is followed).
    double SecondsSinceProgress(double now) const;

private:
    bool m_Started = false;
    double m_WindowStart = 0.0;
    double m_WindowBytes = 0.0;
    double m_LastBytes = 0.0;
    double m_LastProgress = 0.0;
    double m_Speed = 0.0;
};
