// Any script the sandbox is given must end, within its budget and memory cap, in a result or an
// error: never a crash, a hang or memory beyond the cap.
#include "engine/hotcode/LuaRuntime.h"

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    engine::LuaLimits limits;
    limits.memoryBytes = 4u << 20;
    limits.instructionsPerCall = 200'000;
    try {
        engine::LuaRuntime runtime("fuzz", limits);
        runtime.SetFunction("Host.Echo", [](const engine::LuaValues& args) { return args; });
        const std::string source(reinterpret_cast<const char*>(data), size);
        runtime.Load(engine::LuaModuleArchive::Parse(engine::LuaModuleArchive::Build({{"main.lua", source}}), "fuzz"));
        for (const std::string& cls : runtime.ClassNames()) {
            for (const std::string& method : runtime.StaticMethods(cls)) {
                try {
                    runtime.CallStatic(cls, method, {int64_t{1}, std::string("x")});
                } catch (const std::exception&) {
                }
            }
        }
        if (runtime.MemoryInUse() > limits.memoryBytes) std::abort();
    } catch (const std::exception&) {
    }
    return 0;
}
