// The outcome of an asynchronous host call a script waits for: the binding hands one back at
// once and settles it (values, or an error text) when its engine task completes. The calling Lua
// coroutine yields meanwhile; each time its driver resumes it, it looks again and either yields
// once more or goes on with the values (or raises the error).
// Thread rule: main thread only. Lifetime: shared by the binding's task and the waiting call;
// settling one nobody waits for any more is harmless.
#pragma once

#include "engine/hotcode/LuaRuntime.h"
#include "engine/routine/Task.h"

#include <exception>

#include <memory>
#include <optional>
#include <string>
#include <type_traits>

namespace engine {

class LuaPending {
public:
    // The first settle wins; later ones are ignored.
    void Resolve(LuaValues values);
    void Reject(std::string error);

    bool Done() const { return m_Done; }
    // The values once resolved; throws std::runtime_error with the error once rejected.
    LuaValues Take();

private:
    bool m_Done = false;
    LuaValues m_Values;
    std::optional<std::string> m_Error;
};

namespace detail {
template <class T, class Convert>
Task<void> SettleFromTask(Task<T> task, LuaPendingPtr pending, Convert convert) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            pending->Resolve(convert());
        } else {
            pending->Resolve(convert(co_await std::move(task)));
        }
    } catch (const std::exception& e) {
        pending->Reject(e.what());
    } catch (...) {
        pending->Reject("unknown error");
    }
}
} // namespace detail

// Starts the task now (on the current context, as StartTask does) and settles the outcome with
// convert(result), or with the task's error.
template <class T, class Convert>
LuaPendingPtr LuaAwait(Task<T> task, Convert convert) {
    auto pending = std::make_shared<LuaPending>();
    StartTask(detail::SettleFromTask<T, Convert>(std::move(task), pending, std::move(convert)));
    return pending;
}

} // namespace engine
