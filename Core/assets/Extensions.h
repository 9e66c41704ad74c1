// The two GetAwaiter functions that make a synchronization context and a pending web-request
// operation awaitable: `co_await context;` and `co_await request.SendWebRequest();` inside an
// engine Task go through them (the Task looks GetAwaiter up by argument-dependent look-up, which
// the using-declaration in namespace engine below makes find these).
// Thread rule: as the awaiters. Lifetime: free functions.
#pragma once

#include "Core/assets/SynchronizationContextAwaiter.h"
#include "Core/assets/UnityWebRequestAwaiter.h"
#include "engine/net/WebRequestAsyncOperation.h"
#include "engine/routine/SynchronizationContext.h"

namespace Extensions {

inline SynchronizationContextAwaiter GetAwaiter(engine::SynchronizationContext* scontext) {
    return SynchronizationContextAwaiter(scontext);
}
inline SynchronizationContextAwaiter GetAwaiter(engine::SynchronizationContext& scontext) {
    return SynchronizationContextAwaiter(&scontext);
}
inline UnityWebRequestAwaiter GetAwaiter(engine::WebRequestAsyncOperation asyncOp) {
    return UnityWebRequestAwaiter(asyncOp);
}

} // namespace Extensions

namespace engine {
using Extensions::GetAwaiter;
}
