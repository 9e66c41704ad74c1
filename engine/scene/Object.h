// Base of scene objects and components: carries the life token that weak handles observe, so
// that every handle to a destroyed object reads as absent. Thread rule: main thread only.
// Lifetime: the token outlives the object for as long as any handle holds it.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

namespace engine {

struct ObjectLife {
    bool alive = true;
};

class MissingReferenceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Object {
public:
    Object() : m_Life(std::make_shared<ObjectLife>()) {}
    // A copy is a new object with its own life.
    Object(const Object&) : m_Life(std::make_shared<ObjectLife>()) {}
    Object& operator=(const Object&) = delete;
    virtual ~Object() { m_Life->alive = false; }

    bool IsAlive() const { return m_Life->alive; }
    const std::shared_ptr<ObjectLife>& Life() const { return m_Life; }

protected:
    void MarkDestroyed() { m_Life->alive = false; }

private:
    std::shared_ptr<ObjectLife> m_Life;
};

// A non-owning handle: Get() is null once the object is destroyed.
template <class T>
class WeakRef {
public:
    WeakRef() = default;
    WeakRef(std::nullptr_t) {}
    WeakRef(T* object) : m_Ptr(object) {
        if (object) m_Life = object->Life();
    }
    template <class U>
    WeakRef(const WeakRef<U>& other) : WeakRef(static_cast<T*>(other.Get())) {}

    T* Get() const {
        auto life = m_Life.lock();
        return life && life->alive ? m_Ptr : nullptr;
    }
    explicit operator bool() const { return Get() != nullptr; }
    T* operator->() const { return &Require(); }
    T& operator*() const { return Require(); }
    T& Require() const {
        T* p = Get();
        if (!p) throw MissingReferenceError("the object has been destroyed or was never set");
        return *p;
    }
    bool operator==(const WeakRef& o) const { return Get() == o.Get(); }
    bool operator==(std::nullptr_t) const { return Get() == nullptr; }

private:
    T* m_Ptr = nullptr;
    std::weak_ptr<ObjectLife> m_Life;
};

} // namespace engine
