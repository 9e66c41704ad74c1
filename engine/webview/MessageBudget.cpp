/*
 * Counts messages in one-second windows, each starting with the first message after the previous
 * window ran out, not on fixed clock seconds.
 */
#include "engine/webview/MessageBudget.h"

namespace engine {

MessageBudget::Verdict MessageBudget::Next(Clock::time_point now) {
    if (now - m_WindowStart >= std::chrono::seconds(1)) {
        m_WindowStart = now;
        m_Taken = 0;
        m_Reported = false;
    }
    if (m_Taken < m_PerSecond) {
        ++m_Taken;
        return Verdict::Take;
    }
    if (m_Reported) return Verdict::Drop;
    m_Reported = true;
    return Verdict::DropAndReport;
}

} // namespace engine
