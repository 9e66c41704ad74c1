#include "engine/webkit/GLibMainContext.h"

#include <glib.h>

#include <poll.h>
#include <stdexcept>
#include <vector>

namespace engine {

// GLib's condition bits are poll(2)'s on this platform; the wait speaks poll(2).
static_assert(G_IO_IN == POLLIN && G_IO_OUT == POLLOUT && G_IO_PRI == POLLPRI && G_IO_ERR == POLLERR &&
              G_IO_HUP == POLLHUP && G_IO_NVAL == POLLNVAL);

struct GLibMainContext::Impl {
    GMainContext* context = nullptr;
    // Between PrepareWait and FinishWait: the context's descriptors and where they sit in the set.
    std::vector<GPollFD> fds;
    size_t firstIndex = 0;
    gint maxPriority = 0;
    bool prepared = false;
};

GLibMainContext::GLibMainContext(Engine& engine) : m_Impl(std::make_unique<Impl>()) {
    (void)engine;
    m_Impl->context = g_main_context_default();
    if (!g_main_context_acquire(m_Impl->context))
        throw std::runtime_error("Cannot drive the GLib main context: another thread owns it");
}

GLibMainContext::~GLibMainContext() { g_main_context_release(m_Impl->context); }

void GLibMainContext::OnFrame() {
    for (int i = 0; i < MAX_ITERATIONS_PER_FRAME; ++i) {
        if (!g_main_context_iteration(m_Impl->context, FALSE)) break;
        ++m_Dispatches;
    }
}

void GLibMainContext::PrepareWait(WaitSet& set) {
    Impl& s = *m_Impl;
    const gboolean ready = g_main_context_prepare(s.context, &s.maxPriority);
    gint timeoutMs = -1;
    if (s.fds.size() < 8) s.fds.resize(8);
    gint needed =
        g_main_context_query(s.context, s.maxPriority, &timeoutMs, s.fds.data(), static_cast<gint>(s.fds.size()));
    if (needed > static_cast<gint>(s.fds.size())) {
        s.fds.resize(static_cast<size_t>(needed));
        needed = g_main_context_query(s.context, s.maxPriority, &timeoutMs, s.fds.data(), needed);
    }
    s.fds.resize(static_cast<size_t>(needed));
    s.firstIndex = set.Descriptors().size();
    for (const GPollFD& fd : s.fds) set.Add(fd.fd, static_cast<short>(fd.events));
    if (ready)
        set.LimitSeconds(0.0);
    else if (timeoutMs >= 0)
        set.LimitSeconds(timeoutMs / 1000.0);
    s.prepared = true;
}

void GLibMainContext::FinishWait(const WaitSet& set) {
    Impl& s = *m_Impl;
    if (!s.prepared) return;
    s.prepared = false;
    const auto& descriptors = set.Descriptors();
    for (size_t i = 0; i < s.fds.size(); ++i) {
        const size_t at = s.firstIndex + i;
        s.fds[i].revents = at < descriptors.size() ? static_cast<gushort>(descriptors[at].revents) : 0;
    }
    // Completes the cycle the prepare began; the sources it finds ready run in the next frame's
    // iterations, inside the frame rather than inside the wait.
    g_main_context_check(s.context, s.maxPriority, s.fds.data(), static_cast<gint>(s.fds.size()));
}

} // namespace engine
