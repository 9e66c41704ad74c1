// Runs one step and logs, instead of propagating, any error it raises: one component's fault
// must not end the frame for the others. Thread rule: any. Lifetime: none.
#pragma once

#include "engine/core/Log.h"

#include <exception>

namespace engine {

template <class F>
void Guarded(F&& step) {
    try {
        step();
    } catch (const std::exception& ex) {
        Log::Error(ex.what());
    } catch (...) {
        Log::Error("a step failed with an error that is not a std::exception");
    }
}

} // namespace engine
