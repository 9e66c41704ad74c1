// The waits a routine can co_await besides another routine or a completion source:
// one frame, the end of the current frame, and seconds of scaled game time.
// Thread rule: routines run on the main thread. Lifetime: plain values.
#pragma once

#include <concepts>
#include <functional>

namespace engine {

struct NextFrame {};
struct EndOfFrame {};
struct WaitSeconds {
    double seconds = 0.0;
};

// Anything that reports completion once, on the main thread: web requests, fetches, ...
// A handler added after completion runs at once.
template <class T>
concept CompletionSource = requires(T& t, std::function<void()> f) {
    { t.IsDone() } -> std::convertible_to<bool>;
    t.OnCompleted(std::move(f));
};

} // namespace engine
