/*
 * Runs Lua functions as engine routines. StartCoroutine wraps the function in a Lua coroutine and
 * gives Drive to the hub; Drive resumes it, turns what it yields into a wait through WaitOf, and
 * repeats until it finishes. A RoutineTable, shared by the functions bound to one interpreter,
 * maps the ids given to scripts to engine handles. Stopping by id and asking whether a routine
 * runs go through that table, while names are resolved by the hub. DelayToCall uses neither the
 * table nor Drive.
 */
#include "Core/utils/UtilsRoutineLuaBindings.h"

#include "Core/utils/Utils.h"
#include "engine/core/Log.h"
#include "engine/hotcode/LuaBindings.h"
#include "engine/routine/Waits.h"

#include <cmath>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

using engine::LuaValue;
using engine::LuaValues;

// Longer waits are refused: a script asking for them has made a mistake (or is hostile), and a
// wait that cannot end would keep its routine forever.
constexpr double MAX_WAIT_SECONDS = 24 * 3600.0;
// Routines a module may keep running at once; each holds a Lua thread.
constexpr size_t MAX_ROUTINES = 10'000;

// The routines started by one interpreter, by the id handed to the script.
struct RoutineTable {
    // Raised before use, so the first id is 1. It is not reset, even when all routines are
    // stopped, so an old id cannot come to mean a newer routine.
    int64_t nextId = 0;
    std::map<int64_t, engine::RoutineHandle> running;

    // Drops entries whose handle tests false. The iterator returned by erase is used to go on,
    // since the erased one is no longer valid.
    void Prune() {
        for (auto it = running.begin(); it != running.end();) it = it->second ? std::next(it) : running.erase(it);
    }
};

// What the coroutine asks for when it yields: nothing waits one frame, a number that many seconds.
double WaitOf(const engine::LuaCoroutine::Step& step, const std::string& name) {
    // Looks at the first yielded value alone: yielding 2 and "x" waits two seconds.
    if (step.values.empty() || std::holds_alternative<std::monostate>(step.values[0])) return 0.0;
    double seconds = 0.0;
    if (auto* i = std::get_if<int64_t>(&step.values[0]))
        seconds = static_cast<double>(*i);
    else if (auto* d = std::get_if<double>(&step.values[0]))
        seconds = *d;
    else
        throw std::invalid_argument("Lua routine " + name +
                                    ": yield nothing to wait one frame, or a number of seconds to wait");
    // The finite test is needed for NaN, for which both comparisons are false. The upper bound is
    // included, so 86400 seconds is accepted.
    if (!std::isfinite(seconds) || seconds < 0 || seconds > MAX_WAIT_SECONDS) {
        throw std::invalid_argument("Lua routine " + name + ": a wait must be 0 to " +
                                    std::to_string(static_cast<int>(MAX_WAIT_SECONDS)) + " seconds");
    }
    return seconds;
}

// Steps the coroutine once per wait; an error leaves through the routine, which the scheduler
// logs once and which ends this routine only.
engine::Routine Drive(std::shared_ptr<engine::LuaCoroutine> coroutine, LuaValues args, std::string name) {
    engine::LuaCoroutine::Step step = coroutine->Resume(args);
    // The arguments serve the first resume alone; clearing them keeps a long routine from holding
    // on to the script's values.
    args.clear();
    while (!step.finished) {
        const double seconds = WaitOf(step, name);
        // A wait of 0 takes the same path as yielding nothing, so a loop that yields 0 still gives
        // up the frame.
        if (seconds > 0)
            co_await engine::WaitSeconds{seconds};
        else
            co_await engine::NextFrame{};
        step = coroutine->Resume();
    }
}

void Bind(engine::LuaRuntime& lua) {
    auto routines = std::make_shared<RoutineTable>();
    // The interpreter is captured by reference, so this function must not be called once the
    // interpreter is gone.
    lua.SetFunction("Utils.StartCoroutine", [&lua, routines](const LuaValues& args) {
        const auto* fn = args.empty() ? nullptr : std::get_if<engine::LuaFunctionPtr>(&args[0]);
        if (fn == nullptr || !*fn) throw std::invalid_argument("argument 1 must be a function");
        std::string name;
        if (args.size() > 1 && !std::holds_alternative<std::monostate>(args[1])) {
            const auto* given = std::get_if<std::string>(&args[1]);
            if (given == nullptr) throw std::invalid_argument("argument 2 (the name) must be a string or nil");
            name = *given;
        }
        // Pruning comes before the count, so ended routines do not use up the limit.
        routines->Prune();
        if (routines->running.size() >= MAX_ROUTINES) {
            throw std::runtime_error(std::to_string(MAX_ROUTINES) + " routines are running already");
        }
        const int64_t id = ++routines->nextId;
        // The label is for error texts: an unnamed routine with id 7 shows as "#7". The hub gets
        // the name as given, possibly empty.
        const std::string label = name.empty() ? "#" + std::to_string(id) : name;
        // The function's own arguments start at the third: (f, "walk", 5, 6) calls f with 5 and 6.
        // The min keeps the start within the list when no name was given.
        LuaValues rest(args.begin() + std::min<size_t>(args.size(), 2), args.end());
        engine::RoutineHandle handle =
            Utils::StartCoroutine(Drive(lua.NewCoroutine(*fn), std::move(rest), label), name);
        // A handle that tests false is not recorded, yet the id is still returned;
        // IsCoroutineRunning then answers false for it and StopCoroutine does nothing.
        if (handle) routines->running[id] = handle;
        return LuaValues{id};
    });
    lua.SetFunction("Utils.StopCoroutine", [routines](const LuaValues& args) {
        const LuaValue& which = args.empty() ? LuaValue{} : args[0];
        if (const auto* id = std::get_if<int64_t>(&which)) {
            auto it = routines->running.find(*id);
            if (it != routines->running.end()) {
                Utils::StopCoroutine(it->second);
                routines->running.erase(it);
            }
        } else if (const auto* name = std::get_if<std::string>(&which)) {
            // The table is not searched by name; an entry stopped this way stays until its id is
            // stopped, the table is cleared or Prune drops it.
            Utils::StopCoroutine(*name);
        } else {
            throw std::invalid_argument("argument 1 must be the id StartCoroutine returned, or a name");
        }
        return LuaValues{};
    });
    lua.SetFunction("Utils.StopAllCoroutine", [routines](const LuaValues&) {
        Utils::StopAllCoroutine();
        routines->running.clear();
        return LuaValues{};
    });
    lua.SetFunction("Utils.DelayToCall", [](const LuaValues& args) {
        // Starts out of range, so a missing or non-numeric delay fails the same check as a
        // negative one.
        double seconds = -1;
        if (!args.empty()) {
            if (const auto* i = std::get_if<int64_t>(&args[0]))
                seconds = static_cast<double>(*i);
            else if (const auto* d = std::get_if<double>(&args[0]))
                seconds = *d;
        }
        if (!std::isfinite(seconds) || seconds < 0 || seconds > MAX_WAIT_SECONDS) {
            throw std::invalid_argument("argument 1 (the delay) must be 0 to " +
                                        std::to_string(static_cast<int>(MAX_WAIT_SECONDS)) + " seconds");
        }
        const auto* fn = args.size() > 1 ? std::get_if<engine::LuaFunctionPtr>(&args[1]) : nullptr;
        if (fn == nullptr || !*fn) throw std::invalid_argument("argument 2 must be a function");
        // The call's error ends the delayed call only, logged once with its trace.
        Utils::DelayToCall(static_cast<float>(seconds), [action = *fn] {
            try {
                action->Call();
            } catch (const std::exception& e) {
                engine::Log::Error(std::string("Utils.DelayToCall callback: ") + e.what());
            }
        });
        return LuaValues{};
    });
    lua.SetFunction("Utils.IsCoroutineRunning", [routines](const LuaValues& args) {
        const auto* id = args.empty() ? nullptr : std::get_if<int64_t>(&args[0]);
        if (id == nullptr) throw std::invalid_argument("argument 1 must be the id StartCoroutine returned");
        // An id that was never given out, or whose entry is gone, answers false and is no error.
        auto it = routines->running.find(*id);
        return LuaValues{it != routines->running.end() && it->second.IsRunning()};
    });
}

} // namespace

void UtilsRoutineLuaBindings::Register() { engine::LuaBindings::Add("utils.routines", Bind); }
