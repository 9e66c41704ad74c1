// Routines on the hub's host and the single delayed call.
#include "Core/utils/Utils.h"

#include "engine/routine/Waits.h"

namespace {
constexpr const char* DELAY_CALL_NAME = "DelayCall";
}

engine::Component& Utils::Host() {
    engine::Component* host = MainBehaviour.Get();
    if (!host)
        throw engine::MissingReferenceError("Utils.MainBehaviour is not set or was destroyed: no host for routines");
    return *host;
}

engine::RoutineHandle Utils::StartCoroutine(engine::Routine enumerator, std::string name) {
    return Host().StartRoutine(std::move(enumerator), std::move(name));
}

engine::RoutineHandle Utils::StartCoroutine(std::string methodName, const std::function<engine::Routine()>& method) {
    engine::Component& host = Host();
    if (!method) return {};
    return host.StartRoutine(method(), std::move(methodName));
}

void Utils::StopCoroutine(const engine::RoutineHandle& cor) { Host().StopRoutine(cor); }

void Utils::StopCoroutine(std::string_view name) { Host().StopRoutine(name); }

void Utils::StopAllCoroutine() { Host().StopAllRoutines(); }

void Utils::DelayToCall(float time, std::function<void()> action) {
    // Fail before cancelling anything when there is no host.
    Host();
    if (delayCor) {
        StopCoroutine(delayCor);
        delayCor = {};
    }
    std::unordered_map<std::string, std::any> table;
    table["time"] = time;
    table["callback"] = std::move(action);
    delayCor = StartCoroutine(DelayCall(std::move(table)), DELAY_CALL_NAME);
}

engine::Routine Utils::DelayCall(std::unordered_map<std::string, std::any> tb) {
    auto time = tb.find("time");
    if (time == tb.end()) co_return;
    const float* seconds = std::any_cast<float>(&time->second);
    co_await engine::WaitSeconds{seconds ? *seconds : 0.0};
    auto callback = tb.find("callback");
    if (callback != tb.end())
        if (auto* fn = std::any_cast<std::function<void()>>(&callback->second); fn && *fn) (*fn)();
    // delayCor is left alone: it may already name a call scheduled from inside the callback,
    // which must survive; a finished handle is harmless to the next DelayToCall.
}
