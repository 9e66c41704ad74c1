// Any script given the scene's handles must end in a result or an error: never a crash, a hang,
// a handle that reaches a destroyed object, or host memory counted for objects that are gone. Each input's objects are
// destroyed between its calls, so the later calls run against stale handles.
#include "engine/core/Log.h"
#include "engine/hotcode/LuaBindings.h"
#include "engine/hotcode/LuaRuntime.h"
#include "engine/hotcode/SceneLuaBindings.h"
#include "engine/runtime/Engine.h"
#include "engine/scene/GameObject.h"

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace {

void CallEveryMethod(engine::LuaRuntime& runtime) {
    for (const std::string& cls : runtime.ClassNames()) {
        for (const std::string& method : runtime.StaticMethods(cls)) {
            try {
                runtime.CallStatic(cls, method, {int64_t{1}, std::string("x")});
            } catch (const std::exception&) {
            }
        }
    }
}

// Destruction is deferred to the frame's end; the frame run here carries it out.
void DestroyEverything(engine::Engine& engine, engine::ManualClock& clock) {
    std::vector<engine::GameObject*> roots;
    for (const auto& root : engine.Roots()) roots.push_back(root.get());
    for (engine::GameObject* root : roots) engine::GameObject::Destroy(root);
    clock.Advance(0.1);
    engine.RunFrame();
}

} // namespace

// A text widget looks its font up through fontconfig, which keeps a piece of its configuration
// unreferenced once per process (tests/lsan.supp says the same for the test suites).
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static auto clock = std::make_shared<engine::ManualClock>();
    static engine::Engine* engine = [] {
        engine::Log::ClearSinks();
        engine::LuaBindings::Reset();
        engine::SceneLuaBindings::Register();
        return new engine::Engine(clock);
    }();
    engine::LuaLimits limits;
    limits.memoryBytes = 4u << 20;
    limits.hostMemoryBytes = 4u << 20;
    limits.instructionsPerCall = 200'000;
    try {
        engine::LuaRuntime runtime("fuzz", limits);
        engine::LuaBindings::ApplyAll(runtime);
        const std::string source(reinterpret_cast<const char*>(data), size);
        runtime.Load(engine::LuaModuleArchive::Parse(engine::LuaModuleArchive::Build({{"main.lua", source}}), "fuzz"));
        CallEveryMethod(runtime);
        DestroyEverything(*engine, *clock);
        // Every object went, and with them all the host held for the script.
        if (runtime.HostMemoryInUse() != 0) std::abort();
        CallEveryMethod(runtime);
        if (runtime.MemoryInUse() > limits.memoryBytes) std::abort();
    } catch (const std::exception&) {
    }
    DestroyEverything(*engine, *clock);
    return 0;
}
