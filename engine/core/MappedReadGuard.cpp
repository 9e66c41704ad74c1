/*
 * Installs one SIGBUS handler for the process, which jumps back into Run when the faulting thread
 * has a guarded step under way and otherwise hands the signal to the earlier handler.
 */
#include "engine/core/MappedReadGuard.h"

#include <csetjmp>
#include <csignal>
#include <mutex>

namespace engine {

namespace {

thread_local sigjmp_buf* t_Jump = nullptr;
struct sigaction g_Previous {};

void PassOn(int sig, siginfo_t* info, void* context) {
    if ((g_Previous.sa_flags & SA_SIGINFO) && g_Previous.sa_sigaction) {
        g_Previous.sa_sigaction(sig, info, context);
        return;
    }
    if (g_Previous.sa_handler != SIG_DFL && g_Previous.sa_handler != SIG_IGN && g_Previous.sa_handler) {
        g_Previous.sa_handler(sig);
        return;
    }
    // The default: end the process as the fault would have.
    std::signal(sig, SIG_DFL);
    // Takes effect at once, as SA_NODEFER leaves SIGBUS unblocked inside the handler.
    std::raise(sig);
}

extern "C" void OnBusError(int sig, siginfo_t* info, void* context) {
    if (sigjmp_buf* jump = t_Jump) siglongjmp(*jump, 1);
    PassOn(sig, info, context);
}

void InstallOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_sigaction = OnBusError;
        action.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        sigaction(SIGBUS, &action, &g_Previous);
    });
}

} // namespace

bool MappedReadGuard::Run(Step step, void* context) noexcept {
    InstallOnce();
    sigjmp_buf jump;
    // Restored on both ways out, so guarded steps can nest and an inner fault ends only the inner
    // step.
    sigjmp_buf* const outer = t_Jump;
    // Zero when the target is set, 1 after a fault; the second argument saves the signal mask for
    // the jump to restore.
    if (sigsetjmp(jump, 1) != 0) {
        t_Jump = outer;
        return false;
    }
    t_Jump = &jump;
    step(context);
    t_Jump = outer;
    return true;
}

} // namespace engine
