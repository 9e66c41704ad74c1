// A scene object: name, active flag, parent and children, a transform and components. A parent
// owns its children and an object its components; everything else holds WeakRef handles.
// Destroy() is deferred to the end of the frame; Clone() copies a whole tree (for templates).
// Thread rule: main thread only. Lifetime: roots are owned by the Engine's scene.
#pragma once

#include "engine/scene/Component.h"
#include "engine/scene/Object.h"
#include "engine/scene/SceneHost.h"
#include "engine/scene/Transform.h"

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace engine {

class Engine;

class GameObject final : public Object {
public:
    // A new root object in the current engine's scene, or a child of parent.
    static GameObject& Create(std::string name, GameObject* parent = nullptr);
    static GameObject& Create(SceneHost& scene, std::string name, GameObject* parent = nullptr);
    ~GameObject() override;
    GameObject(const GameObject&) = delete;
    GameObject& operator=(const GameObject&) = delete;

    const std::string& Name() const { return m_Name; }
    void SetName(std::string name) { m_Name = std::move(name); }
    bool ActiveSelf() const { return m_ActiveSelf; }
    bool ActiveInHierarchy() const { return m_ActiveInHierarchy; }
    void SetActive(bool active);

    GameObject* Parent() const { return m_Parent; }
    // Moves the object under newParent (null: to the scene root); ownership moves with it.
    void SetParent(GameObject* newParent, bool worldPositionStays = true);
    size_t ChildCount() const { return m_Children.size(); }
    GameObject& GetChild(size_t index) const { return *m_Children.at(index); }
    // A descendant by a "/"-separated path of names, or null.
    GameObject* FindChild(std::string_view path) const;

    Transform& GetTransform() { return m_Transform; }
    const Transform& GetTransform() const { return m_Transform; }
    Engine& GetEngine() const { return m_Scene->HostEngine(); }
    SceneHost& Scene() const { return *m_Scene; }

    template <class T, class... Args>
    T& AddComponent(Args&&... args) {
        static_assert(std::is_base_of_v<Component, T>);
        auto c = std::make_unique<T>(std::forward<Args>(args)...);
        T& ref = *c;
        AddComponent(std::unique_ptr<Component>(std::move(c)));
        return ref;
    }
    Component& AddComponent(std::unique_ptr<Component> component);
    // For builders of whole trees (templates): adds a component that is not awake yet;
    // WakeComponents wakes such components, in order, once the tree is complete.
    Component& AddComponentAsleep(std::unique_ptr<Component> component);
    static void WakeComponents(const std::vector<Component*>& components);

    template <class T>
    T* GetComponent() const {
        for (auto& c : m_Components)
            if (auto* t = dynamic_cast<T*>(c.get()); t && !c->m_Destroying) return t;
        return nullptr;
    }
    template <class T>
    T* GetComponentInChildren(bool includeInactive = false) const {
        if (!includeInactive && !m_ActiveInHierarchy) return nullptr;
        if (auto* t = GetComponent<T>()) return t;
        for (auto& child : m_Children)
            if (auto* t = child->GetComponentInChildren<T>(includeInactive)) return t;
        return nullptr;
    }
    template <class T>
    std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const {
        std::vector<T*> out;
        CollectComponents<T>(out, includeInactive);
        return out;
    }
    const std::vector<std::unique_ptr<Component>>& Components() const { return m_Components; }

    // A copy of this object with all its children and components, under parent (null: root).
    // References of registered component fields that point into this tree point into the copy.
    GameObject& Clone(GameObject* parent = nullptr) const;
    // What a copy's fields need once the whole tree is copied: the registry of component fields
    // (a layer above the scene) installs it, so references into the copied tree follow the copy.
    using CopiedObjects = std::unordered_map<const Object*, Object*>;
    using CopiedComponents = std::vector<std::pair<const Component*, Component*>>;
    using ReferenceRemap = void (*)(const CopiedObjects& copies, const CopiedComponents& components);
    static void SetReferenceRemap(ReferenceRemap remap);

    // Deferred to the end of the current frame.
    static void Destroy(GameObject* object);
    static void Destroy(Component* component);
    // True from the Destroy call on, not only once the end of the frame destroys it.
    bool IsDestroyScheduled() const { return m_DestroyScheduled || m_Destroying; }

private:
    friend class Engine;
    GameObject(SceneHost& scene, std::string name);

    template <class T>
    void CollectComponents(std::vector<T*>& out, bool includeInactive) const {
        if (!includeInactive && !m_ActiveInHierarchy) return;
        for (auto& c : m_Components)
            if (auto* t = dynamic_cast<T*>(c.get()); t && !c->m_Destroying) out.push_back(t);
        for (auto& child : m_Children) child->CollectComponents<T>(out, includeInactive);
    }
    void UpdateActiveInHierarchy();
    void DestroyNow();

    SceneHost* m_Scene;
    std::string m_Name;
    bool m_ActiveSelf = true;
    bool m_ActiveInHierarchy = true;
    bool m_Destroying = false;
    bool m_DestroyScheduled = false;
    GameObject* m_Parent = nullptr;
    Transform m_Transform;
    std::vector<std::unique_ptr<GameObject>> m_Children;
    std::vector<std::unique_ptr<Component>> m_Components;
};

} // namespace engine
