/*
 * Estimates a transfer's speed from byte counts sampled over time, averaging over windows and
 * starting afresh when the count drops, as it does for a new transfer.
 */
#include "app/TransferRate.h"

void TransferRate::Reset() { *this = TransferRate(); }

void TransferRate::Sample(double now, double bytes) {
    if (!m_Started || bytes < m_LastBytes) {
        *this = TransferRate();
        m_Started = true;
        m_WindowStart = m_LastProgress = now;
        m_WindowBytes = m_LastBytes = bytes;
        return;
    }
    if (bytes > m_LastBytes) m_LastProgress = now;
    m_LastBytes = bytes;
    const double elapsed = now - m_WindowStart;
    if (elapsed < WINDOW_SECONDS) return;
    const double rate = (bytes - m_WindowBytes) / elapsed;
    // Zero means no speed yet, so the first rate is taken whole; later ones are blended: 1000
    // followed by 2000 gives 1300.
    m_Speed = m_Speed == 0.0 ? rate : 0.7 * m_Speed + 0.3 * rate;
    m_WindowStart = now;
    m_WindowBytes = bytes;
}

double TransferRate::SecondsSinceProgress(double now) const { return m_Started ? now - m_LastProgress : 0.0; }

bool TransferRate::Stalled(double now) const { return m_Started && SecondsSinceProgress(now) >= STALL_SECONDS; }

double TransferRate::BytesPerSecond(double now) const { return Stalled(now) ? 0.0 : m_Speed; }
