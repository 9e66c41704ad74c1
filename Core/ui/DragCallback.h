// The listeners of one drag phase of a scroll-aware button: a list that keeps each listener once,
// and calls them in order. A listener may add or remove listeners while it is called: the list is
// indexed anew at each step, so removing the current listener skips the one after it for that call.
// Thread rule: main thread only. Lifetime: a plain object owned by its button.
#pragma once

#include "engine/ui/PointerEventData.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

// A drag listener with an identity: copies are equal; two made from the same free function, or
// from the same object and member function, are equal too; other callables are equal only to
// their own copies.
class DragDelegate {
public:
    using Fn = std::function<void(engine::PointerEventData&)>;

    DragDelegate() = default;
    DragDelegate(void (*fn)(engine::PointerEventData&));
    template <class T>
    DragDelegate(T* target, void (T::*method)(engine::PointerEventData&))
        : m_Fn(std::make_shared<Fn>([target, method](engine::PointerEventData& e) { (target->*method)(e); })),
          m_Target(target), m_Method(MethodKey(method)) {}
    template <class F>
    requires(!std::is_same_v<std::decay_t<F>, DragDelegate> && std::is_invocable_v<F&, engine::PointerEventData&> &&
             !std::is_pointer_v<std::decay_t<F>>) DragDelegate(F fn)
        : m_Fn(std::make_shared<Fn>(std::move(fn))) {}

    void operator()(engine::PointerEventData& e) const {
        if (m_Fn && *m_Fn) (*m_Fn)(e);
    }
    explicit operator bool() const { return m_Fn && *m_Fn; }
    bool operator==(const DragDelegate& o) const;

private:
    template <class M>
    static std::string MethodKey(M method) {
        return std::string(reinterpret_cast<const char*>(&method), sizeof(method));
    }

    std::shared_ptr<Fn> m_Fn;
    // Free functions and bound methods compare by what they call, not by the wrapper.
    const void* m_Target = nullptr;
    std::string m_Method;
};

class DragCallback {
public:
    // More listeners than this on one phase are refused, which also bounds every Invoke.
    static constexpr size_t MAX_LISTENERS = 1024;

    // Appends drag unless an equal listener is already there; an empty delegate is ignored.
    // Throws std::length_error at MAX_LISTENERS.
    void Add(const DragDelegate& drag);
    // Removes the first equal listener, if any.
    void Remove(const DragDelegate& drag);
    void RemoveAll() { m_Listener.clear(); }
    void Invoke(engine::PointerEventData& eventData);
    size_t Count() const { return m_Listener.size(); }

private:
    std::vector<DragDelegate> m_Listener;
};
