#include "engine/hotcode/LuaBindings.h"

#include "engine/core/ProcessState.h"

#include <algorithm>

namespace engine {

namespace {
// The limits as set for this process (a slot of their own, so a fresh process state has the defaults).
struct LimitsSetting {
    LuaLimits limits;
};
LuaLimits& Configured() { return ProcessState::Slot<LimitsSetting>().limits; }
} // namespace

std::vector<LuaBindings::Entry>& LuaBindings::Entries() { return ProcessState::Slot<std::vector<Entry>>(); }

void LuaBindings::Add(const std::string& name, Binder binder) {
    auto& entries = Entries();
    auto it = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.name == name; });
    if (it != entries.end()) {
        // The entry keeps its place, so a replaced binder still runs in its first position.
        it->binder = std::move(binder);
    } else {
        entries.push_back(Entry{name, std::move(binder)});
    }
}

void LuaBindings::ApplyAll(LuaRuntime& runtime) {
    // A binder must not call Add: growing the list would break this loop.
    for (const Entry& entry : Entries()) entry.binder(runtime);
}

LuaLimits LuaBindings::Limits() { return Configured(); }

void LuaBindings::SetLimits(LuaLimits limits) { Configured() = limits; }

void LuaBindings::Reset() {
    Entries().clear();
    Configured() = LuaLimits{};
}

} // namespace engine
