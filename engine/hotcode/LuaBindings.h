// What an interpreted module is given beyond the language: binders that the host's modules
// (the utility hub, the web-view bridge, the analytics, the asset services) register before the
// game logic loads, applied in order to every new interpreter; plus the interpreter's limits.
// Thread rule: main thread only. Lifetime: process-wide; Reset() empties it for tests.
#pragma once

#include "engine/hotcode/LuaRuntime.h"

#include <functional>
#include <string>
#include <vector>

namespace engine {

class LuaBindings {
public:
    using Binder = std::function<void(LuaRuntime&)>;

    // A binder under a name: registering a name again replaces it, so a host can call its
    // registration more than once.
    static void Add(const std::string& name, Binder binder);
    static void ApplyAll(LuaRuntime& runtime);

    static LuaLimits Limits();
    static void SetLimits(LuaLimits limits);

    static void Reset();

private:
    struct Entry {
        std::string name;
        Binder binder;
    };
    static std::vector<Entry>& Entries();
};

} // namespace engine
