// Runs a script's body as the one function of a one-file interpreted module, in a runtime with
// every registered binding, for the binding tests: the body's first result as text, or the error
// the call ended with. Thread rule: the test's thread. Lifetime: a runtime per call.
#pragma once

#include "engine/hotcode/LuaBindings.h"
#include "engine/hotcode/LuaModuleArchive.h"
#include "engine/hotcode/LuaRuntime.h"

#include <exception>
#include <string>
#include <variant>

namespace testsupport {

// main.lua of a module whose class T has Run() with the given body.
inline std::string LuaRunModule(const std::string& body) {
    return "local T = {}\nfunction T.Run()\n" + body + "\nend\nreturn { T = T }";
}

// A one-file module whose main.lua defines functions of table T from source and returns it as T.
inline engine::LuaModuleArchive LuaTableModule(const std::string& source, const std::string& moduleName) {
    return engine::LuaModuleArchive::Parse(
        engine::LuaModuleArchive::Build({{"main.lua", "local T = {}\n" + source + "\nreturn { T = T }"}}), moduleName);
}

// The error T.fn ends with, or empty when it returns.
inline std::string LuaErrorOf(engine::LuaRuntime& lua, const std::string& fn) {
    try {
        lua.CallStatic("T", fn);
    } catch (const engine::LuaError& e) {
        return e.what();
    }
    return {};
}

inline std::string RunLuaBody(const std::string& moduleName, const std::string& body, engine::LuaLimits limits = {}) {
    engine::LuaRuntime lua(moduleName, limits);
    engine::LuaBindings::ApplyAll(lua);
    lua.Load(engine::LuaModuleArchive::Parse(engine::LuaModuleArchive::Build({{"main.lua", LuaRunModule(body)}}),
                                             moduleName));
    try {
        const engine::LuaValues out = lua.CallStatic("T", "Run");
        const auto* text = out.empty() ? nullptr : std::get_if<std::string>(&out[0]);
        return text != nullptr ? *text : "";
    } catch (const std::exception& e) {
        return e.what();
    }
}

} // namespace testsupport
