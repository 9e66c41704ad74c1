// A function slot that several parties append to: calling it runs every appended function in
// the order added and returns the last one's result.
// Thread rule: main thread only, like the hooks that use it. Lifetime: owns copies of the
// appended functions until Clear() or destruction.
#pragma once

#include <functional>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

template <typename Signature>
class MulticastFunc;

template <typename R, typename... Args>
class MulticastFunc<R(Args...)> {
public:
    using Function = std::function<R(Args...)>;

    MulticastFunc() = default;

    // An empty function object is not appended, so IsSet() stays a promise that a call works.
    MulticastFunc& operator+=(Function f) {
        if (f) m_Functions.push_back(std::move(f));
        return *this;
    }

    // Throws std::runtime_error when nothing was appended: there is no result to give.
    // Runs over a snapshot, so functions appended or a Clear() during the call take effect from
    // the next call on.
    R operator()(Args... args) const {
        if (m_Functions.empty()) throw std::runtime_error("multicast function called with nothing appended");
        const std::vector<Function> snapshot = m_Functions;
        // Every function sees the same arguments, so none may be moved from.
        for (size_t i = 0; i + 1 < snapshot.size(); ++i) snapshot[i](args...);
        if constexpr (std::is_void_v<R>) {
            snapshot.back()(args...);
        } else {
            return snapshot.back()(args...);
        }
    }

    bool IsSet() const { return !m_Functions.empty(); }
    size_t Count() const { return m_Functions.size(); }
    void Clear() { m_Functions.clear(); }

private:
    std::vector<Function> m_Functions;
};
