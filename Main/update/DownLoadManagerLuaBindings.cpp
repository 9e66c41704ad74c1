/*
 * Gives each Lua runtime it is applied to one update call under two names. The call reads its
 * arguments, looks up the live orchestrator and wraps the optional Lua function before handing the
 * list name on; a refused name throws from there.
 */
#include "Main/update/DownLoadManagerLuaBindings.h"

#include "Main/update/DownLoadManager.h"
#include "engine/core/Log.h"
#include "engine/hotcode/LuaArgs.h"
#include "engine/hotcode/LuaBindings.h"

#include <stdexcept>
#include <string>

namespace {

using engine::LuaArgs;
using engine::LuaValues;

LuaValues DownLoadGameFiles(const std::string& where, const LuaValues& args) {
    const std::string& listName = LuaArgs::String(args, 0, where);
    engine::LuaFunctionPtr done = LuaArgs::OptionalFunction(args, 1, where);
    DownLoadManager* manager = DownLoadManager::Instance.Get();
    if (manager == nullptr) throw std::runtime_error("the update orchestrator is gone");
    DownLoadManager::Callback callBack;
    if (done) {
        // Captured by value because the sync may call back after this call has returned. With no
        // function given, callBack stays empty and is skipped.
        callBack = [done, where] {
            try {
                done->Call();
            } catch (const std::exception& e) {
                engine::Log::Error(where + " callback: " + e.what());
            }
        };
    }
    manager->DownLoadGameFiles(listName, std::move(callBack));
    return {};
}

void Bind(engine::LuaRuntime& lua) {
    // Each closure keeps its own path, so an error names the spelling the script used.
    for (const std::string path : {"DownLoadManager.Instance.DownLoadGameFiles", "DownLoadManager.DownLoadGameFiles"}) {
        lua.SetMethod(path, [path](const LuaValues& args) { return DownLoadGameFiles(path, args); });
    }
}

} // namespace

void DownLoadManagerLuaBindings::Register() { engine::LuaBindings::Add("download", Bind); }
