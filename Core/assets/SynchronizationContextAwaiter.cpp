/*
 * Posts a continuation to the held context; the posted lambda owns it, so the caller's copy may
 * go.
 */
#include "Core/assets/SynchronizationContextAwaiter.h"

#include <stdexcept>
#include <utility>

void SynchronizationContextAwaiter::OnCompleted(std::function<void()> continuation) const {
    if (!_context) throw std::invalid_argument("cannot resume on an empty synchronization context");
    _context->Post([state = std::move(continuation)] { _postCallback(state); });
}
