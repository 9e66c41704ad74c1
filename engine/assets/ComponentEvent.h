// An event field of a component: listeners added in code, plus persistent bindings that a
// template stores (a component of the same tree and the name of one of its registered methods,
// see ComponentRegistry). Invoke calls the listeners, then each binding whose component lives.
// Copying an event copies its bindings only: code listeners belong to the original. Code that
// knows an event only by its base (a script's handle of it) adds listeners that take the argument
// as an EventArg, and invokes it with one.
// Thread rule: main thread only. Lifetime: a member of its component.
#pragma once

#include "engine/scene/Component.h"
#include "engine/scene/Object.h"

#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace engine {

// The argument an event hands to a bound method.
using EventArg = std::variant<std::monostate, bool, int64_t, double, std::string>;

struct EventBinding {
    WeakRef<Component> target;
    std::string method;
};

class ComponentEventBase {
public:
    ComponentEventBase() = default;
    ComponentEventBase(const ComponentEventBase& o) : m_Bindings(o.m_Bindings) {}
    ComponentEventBase& operator=(const ComponentEventBase& o) {
        m_Bindings = o.m_Bindings;
        return *this;
    }
    virtual ~ComponentEventBase() = default;

    const std::vector<EventBinding>& Bindings() const { return m_Bindings; }
    void SetBindings(std::vector<EventBinding> bindings) { m_Bindings = std::move(bindings); }
    void AddBinding(Component& target, std::string method) { m_Bindings.push_back({&target, std::move(method)}); }

    virtual void AddArgListener(std::function<void(const EventArg&)> listener) = 0;
    virtual void RemoveAllListeners() = 0;
    virtual size_t ListenerCount() const = 0;
    // The argument converted to the event's own type (a missing or other one gives its zero value).
    virtual void InvokeWithArg(const EventArg& arg) const = 0;

protected:
    // Calls each live binding's method through the registry; a failing handler is logged.
    void InvokeBindings(const EventArg& arg) const;

private:
    std::vector<EventBinding> m_Bindings;
};

// Args is empty or one of bool, int, float, double, std::string.
template <class... Args>
class ComponentEvent : public ComponentEventBase {
    static_assert(sizeof...(Args) <= 1, "an event carries at most one argument");

public:
    ComponentEvent() = default;
    ComponentEvent(const ComponentEvent& o) : ComponentEventBase(o) {}
    ComponentEvent& operator=(const ComponentEvent& o) {
        ComponentEventBase::operator=(o);
        return *this;
    }

    void AddListener(std::function<void(Args...)> listener) { m_Listeners.push_back(std::move(listener)); }
    void RemoveAllListeners() override { m_Listeners.clear(); }
    size_t ListenerCount() const override { return m_Listeners.size(); }

    void AddArgListener(std::function<void(const EventArg&)> listener) override {
        m_Listeners.push_back([listener = std::move(listener)](Args... args) { listener(ToArg(args...)); });
    }
    void InvokeWithArg(const EventArg& arg) const override { Invoke(FromArg<Args>(arg)...); }

    void Invoke(Args... args) const {
        auto listeners = m_Listeners; // a listener may add or remove listeners
        for (auto& l : listeners)
            if (l) l(args...);
        InvokeBindings(ToArg(args...));
    }

private:
    template <class A>
    static A FromArg(const EventArg& arg) {
        if constexpr (std::is_same_v<A, bool>) {
            if (auto* b = std::get_if<bool>(&arg)) return *b;
            return false;
        } else if constexpr (std::is_arithmetic_v<A>) {
            if (auto* i = std::get_if<int64_t>(&arg)) return static_cast<A>(*i);
            if (auto* d = std::get_if<double>(&arg)) return static_cast<A>(*d);
            return A{};
        } else {
            if (auto* s = std::get_if<std::string>(&arg)) return A(*s);
            return A{};
        }
    }

    static EventArg ToArg() { return {}; }
    template <class A>
    static EventArg ToArg(const A& a) {
        if constexpr (std::is_same_v<A, bool>)
            return EventArg(a);
        else if constexpr (std::is_integral_v<A>)
            return EventArg(static_cast<int64_t>(a));
        else if constexpr (std::is_floating_point_v<A>)
            return EventArg(static_cast<double>(a));
        else
            return EventArg(std::string(a));
    }
    std::vector<std::function<void(Args...)>> m_Listeners;
};

} // namespace engine
