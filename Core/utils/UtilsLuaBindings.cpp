/*
 * Connects the static hooks and services of Utils, and the log, to an interpreter. A function that
 * a script assigns to a hook is kept in a HookTable for reading back, and a wrapper around it goes
 * into the matching Utils slot; when the host calls that slot, control passes through CallHook
 * into Lua. The HookTable belongs to one interpreter while the Utils slots are shared, so the last
 * interpreter to set a hook owns it. Service calls check their arguments here before Utils sees
 * them.
 */
#include "Core/utils/UtilsLuaBindings.h"

#include "Core/utils/Utils.h"
#include "engine/core/Log.h"
#include "engine/hotcode/LuaBindings.h"
#include "engine/hotcode/LuaSceneComponent.h"

#include <map>
#include <memory>
#include <stdexcept>

namespace {

using engine::LuaFunctionPtr;
using engine::LuaValue;
using engine::LuaValues;

// The script's own functions, so reading a hook back gives what the script stored.
using HookTable = std::map<std::string, LuaFunctionPtr>;

// Nil becomes a null pointer, which callers take as "clear" or "no callback"; a value of another
// type is refused with the name in the message.
LuaFunctionPtr FunctionOrNull(const LuaValue& value, const std::string& name) {
    if (std::holds_alternative<std::monostate>(value)) return nullptr;
    if (auto* fn = std::get_if<LuaFunctionPtr>(&value)) return *fn;
    throw std::invalid_argument(name + " takes a function or nil");
}

// A hook call from the host: an error is logged with its trace and goes no further.
void CallHook(const LuaFunctionPtr& fn, const std::string& name, const LuaValues& args) {
    // Host code such as the frame update calls through here, so an exception from the script must
    // not unwind into it. Results of the Lua function are dropped.
    try {
        fn->Call(args);
    } catch (const std::exception& e) {
        engine::Log::Error(name + ": " + e.what());
    }
}

// The index counts from 0 and the message from 1, so index 0 is reported as "argument 1". Numbers
// are not converted to text. The result refers into args and must not outlive it.
const std::string& StringArg(const LuaValues& args, size_t index, const char* name) {
    if (index >= args.size() || !std::holds_alternative<std::string>(args[index])) {
        throw std::invalid_argument(std::string(name) + ": argument " + std::to_string(index + 1) +
                                    " must be a string");
    }
    return std::get<std::string>(args[index]);
}

// The install step receives the checked function, or null to clear, and puts the matching wrapper
// into the Utils slot.
template <class Install>
void BindHook(engine::LuaRuntime& lua, const std::shared_ptr<HookTable>& hooks, const std::string& name,
              Install install) {
    lua.SetProperty(
        name, [hooks, name] { return LuaValue((*hooks)[name]); },
        [hooks, name, install](const LuaValue& value) {
            // The type check comes first because it may throw: a wrong value then leaves both the
            // table entry and the installed hook as they were.
            LuaFunctionPtr fn = FunctionOrNull(value, name);
            (*hooks)[name] = fn;
            install(fn);
        });
}

// Builds a new table at each read, so a script that changes it does not change the host's version.
// The moudleList field is left out when the host has no list, while an empty list gives an empty
// table.
engine::LuaTablePtr VersionTable(const Version& version) {
    auto table = std::make_shared<engine::LuaTable>();
    table->fields = {{"largeVersion", int64_t{version.largeVersion}},
                     {"zipVersion", int64_t{version.zipVersion}},
                     {"smallVersion", int64_t{version.smallVersion}}};
    if (version.moudleList) {
        auto modules = std::make_shared<engine::LuaTable>();
        for (const MoudleVersion& module : *version.moudleList) {
            auto entry = std::make_shared<engine::LuaTable>();
            entry->fields = {{"gameName", module.gameName}};
            modules->items.push_back(engine::LuaTablePtr(entry));
        }
        table->fields.emplace_back("moudleList", engine::LuaTablePtr(modules));
    }
    return table;
}

// The arguments arrive as the texts tostring makes of them; the line stops where a record would.
void BindLog(engine::LuaRuntime& lua) {
    auto text = [](const LuaValues& args) {
        std::string line;
        for (const LuaValue& v : args) {
            // The length is tested before a piece is added, so the last piece is added whole and
            // may take the line past the limit. Pieces are joined without a separator: "a" and "b"
            // give "ab".
            if (line.size() > engine::Log::RECORD_LIMIT) break;
            if (auto* s = std::get_if<std::string>(&v)) line += *s;
        }
        return line;
    };
    lua.SetTextFunction("Log.Info", [text](const LuaValues& a) {
        engine::Log::Info(text(a));
        return LuaValues{};
    });
    lua.SetTextFunction("Log.Warning", [text](const LuaValues& a) {
        engine::Log::Warning(text(a));
        return LuaValues{};
    });
    lua.SetTextFunction("Log.Error", [text](const LuaValues& a) {
        engine::Log::Error(text(a));
        return LuaValues{};
    });
}

void BindUtils(engine::LuaRuntime& lua) {
    auto hooks = std::make_shared<HookTable>();
    BindHook(lua, hooks, "Utils.OnUpdate", [](const LuaFunctionPtr& fn) {
        // The wrapper holds its own reference to the Lua function, so the function lives as long
        // as the slot does. A null function empties the slot instead of wrapping nothing.
        Utils::OnUpdate =
            fn ? std::function<void(float)>([fn](float dt) { CallHook(fn, "Utils.OnUpdate", {double(dt)}); }) : nullptr;
    });
    BindHook(lua, hooks, "Utils.OnFixUpdate", [](const LuaFunctionPtr& fn) {
        Utils::OnFixUpdate = fn ? std::function<void()>([fn] { CallHook(fn, "Utils.OnFixUpdate", {}); }) : nullptr;
    });
    // Nothing in the launcher calls it: the game logic's own slot, as natively.
    BindHook(lua, hooks, "Utils.OnViewUpdate", [](const LuaFunctionPtr& fn) {
        Utils::OnViewUpdate = fn ? std::function<void()>([fn] { CallHook(fn, "Utils.OnViewUpdate", {}); }) : nullptr;
    });
    BindHook(lua, hooks, "Utils.OnApplicationPauseCallBack", [](const LuaFunctionPtr& fn) {
        Utils::OnApplicationPauseCallBack = fn ? std::function<void(bool)>([fn](bool paused) {
            CallHook(fn, "Utils.OnApplicationPauseCallBack", {paused});
        })
                                               : nullptr;
    });
    // No setter is given, so this binding offers scripts the switch for reading; the getter
    // fetches the current value each time.
    lua.SetProperty("Utils.IsUpdate", [] { return LuaValue(Utils::IsUpdate); });
    // The routines' host: the boot component once the game logic runs; a script may move them to
    // a component of its own, as native code may.
    lua.SetProperty(
        "Utils.MainBehaviour", [] { return engine::LuaSceneComponent::Of(Utils::MainBehaviour.Get()); },
        [](const LuaValue& value) {
            Utils::MainBehaviour = engine::LuaSceneComponent::ComponentOf(value, "Utils.MainBehaviour");
        });
    lua.SetProperty("Utils.version",
                    [] { return Utils::version ? LuaValue(VersionTable(*Utils::version)) : LuaValue{}; });
    lua.SetFunction("Utils.md5file", [](const LuaValues& args) {
        return LuaValues{Utils::md5file(StringArg(args, 0, "Utils.md5file"))};
    });
    lua.SetFunction("Utils.DownLoadGameFiles", [](const LuaValues& args) {
        const std::string& listName = StringArg(args, 0, "Utils.DownLoadGameFiles");
        // A missing second argument counts as nil, so the callback is optional. The lambda below
        // keeps its own reference to it, because it may run after this call has returned.
        LuaFunctionPtr done = FunctionOrNull(args.size() > 1 ? args[1] : LuaValue{}, "Utils.DownLoadGameFiles");
        if (!Utils::DownLoadGameFiles) throw std::runtime_error("the file download service is not ready");
        Utils::DownLoadGameFiles(listName, [done] {
            if (done) CallHook(done, "Utils.DownLoadGameFiles callback", {});
        });
        return LuaValues{};
    });
    lua.SetFunction("Utils.OnDownLoadGameFiles", [](const LuaValues& args) {
        // An empty service slot gives the script a readable error instead of a call through
        // nothing.
        if (!Utils::OnDownLoadGameFiles) throw std::runtime_error("the file download service is not ready");
        LuaFunctionPtr fn = FunctionOrNull(args.empty() ? LuaValue{} : args[0], "Utils.OnDownLoadGameFiles");
        // Nil is passed on as an empty ProgressCallback, so the service can tell that there is no
        // listener. The fraction is widened to double, the form in which numbers go to Lua here.
        Utils::OnDownLoadGameFiles(
            fn ? ProgressCallback([fn](const std::string& file, const std::string& message, float fraction) {
                CallHook(fn, "Utils.OnDownLoadGameFiles callback", {file, message, double(fraction)});
            })
               : ProgressCallback());
        return LuaValues{};
    });
}

} // namespace

// The log and the hub are separate binders under separate names, and neither uses state of the
// other.
void UtilsLuaBindings::Register() {
    engine::LuaBindings::Add("log", BindLog);
    engine::LuaBindings::Add("utils", BindUtils);
}
