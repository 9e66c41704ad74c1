// A reference from a component to an object at or below its own, kept as the relative path of
// names, so that a copy of the tree (a template's instance) refers into the copy, not the
// original. Get resolves the path afresh when the cached object is gone or outside the owner. A
// target outside the owner is held as a plain weak handle (template references remap those).
// Thread rule: main thread only. Lifetime: a member of its component.
#pragma once

#include "engine/scene/GameObject.h"

#include <stdexcept>
#include <string>

namespace engine {

template <class T>
class ChildRef {
public:
    ChildRef() = default;
    explicit ChildRef(std::string path) : m_Path(std::move(path)), m_Set(true) {}

    void Set(const GameObject& owner, T* target) {
        m_Cached = target;
        m_Set = target != nullptr;
        m_Outside = false;
        m_Path.clear();
        if (!target) return;
        std::string path;
        const GameObject* o = &target->GetGameObject();
        while (o && o != &owner) {
            path = path.empty() ? o->Name() : o->Name() + "/" + path;
            o = o->Parent();
        }
        m_Outside = o == nullptr;
        m_Path = m_Outside ? std::string() : path;
    }
    T* Get(const GameObject& owner) const {
        if (!m_Set) return nullptr;
        if (m_Outside) return m_Cached.Get();
        if (T* t = m_Cached.Get(); t && IsUnder(t->GetGameObject(), owner)) return t;
        GameObject* o = m_Path.empty() ? const_cast<GameObject*>(&owner) : owner.FindChild(m_Path);
        T* t = o ? o->GetComponent<T>() : nullptr;
        m_Cached = t;
        return t;
    }
    const std::string& Path() const { return m_Path; }

private:
    static bool IsUnder(const GameObject& o, const GameObject& owner) {
        for (const GameObject* p = &o; p; p = p->Parent())
            if (p == &owner) return true;
        return false;
    }
    std::string m_Path;
    bool m_Set = false;
    bool m_Outside = false;
    mutable WeakRef<T> m_Cached;
};

} // namespace engine
