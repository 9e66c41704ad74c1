/*
 * Keeps a process-wide list of named binders and the interpreter limits; ApplyAll runs the binders
 * in registration order.
 */
#include "engine/hotcode/LuaBindings.h"

#include <algorithm>

namespace engine {

namespace {
LuaLimits g_Limits;
} // namespace

std::vector<LuaBindings::Entry>& LuaBindings::Entries() {
    static std::vector<Entry> entries;
    return entries;
}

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

LuaLimits LuaBindings::Limits() { return g_Limits; }

void LuaBindings::SetLimits(LuaLimits limits) { g_Limits = limits; }

void LuaBindings::Reset() {
    Entries().clear();
    g_Limits = LuaLimits{};
}

} // namespace engine
