/*
 * Builds, moves, copies and destroys trees of scene objects, where a parent owns its children and
 * the scene owns the roots. Each object caches whether it is active in the hierarchy, and changes
 * of flag or parent push that value down the subtree. Destroy only queues the target with the
 * scene, while DestroyNow performs the teardown.
 */
#include "engine/scene/GameObject.h"

#include "engine/core/Guarded.h"
#include "engine/core/Log.h"

#include <algorithm>
#include <stdexcept>

namespace engine {

namespace {
// Shared by all scenes; while it is null, Clone leaves copied references as they are.
GameObject::ReferenceRemap g_ReferenceRemap = nullptr;
} // namespace

GameObject::GameObject(SceneHost& scene, std::string name)
    : m_Scene(&scene), m_Name(std::move(name)), m_Transform(*this) {}

void GameObject::SetReferenceRemap(ReferenceRemap remap) { g_ReferenceRemap = remap; }

GameObject::~GameObject() {
    // Covers an object deleted without a prior DestroyNow; after one, the flag keeps the teardown
    // from running twice.
    if (!m_Destroying) DestroyNow();
}

GameObject& GameObject::Create(std::string name, GameObject* parent) {
    // A parent's scene takes precedence over the current one, so a child lands in the same scene
    // as its parent.
    SceneHost* scene = parent ? parent->m_Scene : SceneHost::Current();
    if (!scene) throw std::logic_error("GameObject::Create needs a running Engine");
    return Create(*scene, std::move(name), parent);
}

GameObject& GameObject::Create(SceneHost& scene, std::string name, GameObject* parent) {
    std::unique_ptr<GameObject> object(new GameObject(scene, std::move(name)));
    // Taken before ownership moves away; moving the unique_ptr does not move the object, so the
    // reference stays valid.
    GameObject& ref = *object;
    if (parent) {
        object->m_Parent = parent;
        parent->m_Children.push_back(std::move(object));
        // The cached flag starts as true, which is wrong under an inactive parent.
        ref.UpdateActiveInHierarchy();
    } else {
        scene.AddRoot(std::move(object));
    }
    return ref;
}

void GameObject::SetActive(bool active) {
    m_ActiveSelf = active;
    UpdateActiveInHierarchy();
}

void GameObject::UpdateActiveInHierarchy() {
    // Must be computed before the loop, because the children read it. With the parent off, a child
    // whose own flag is on gets false; its own flag is untouched, so turning the parent on again
    // restores it.
    m_ActiveInHierarchy = m_ActiveSelf && (!m_Parent || m_Parent->m_ActiveInHierarchy);
    for (auto& c : m_Children) c->UpdateActiveInHierarchy();
}

void GameObject::SetParent(GameObject* newParent, bool worldPositionStays) {
    if (newParent == m_Parent) return;
    // Walking up from the new parent also catches newParent being this object. A cycle would leave
    // the subtree owning itself, detached from the scene.
    for (GameObject* p = newParent; p; p = p->m_Parent)
        if (p == this) throw std::invalid_argument("cannot parent an object under its own descendant");
    // The world pose is read while the old parent still applies, since the local values are
    // relative to it.
    Vector3 worldPos = m_Transform.Position();
    Quaternion worldRot = m_Transform.Rotation();
    std::unique_ptr<GameObject> self;
    if (m_Parent) {
        auto& list = m_Parent->m_Children;
        auto it = std::find_if(list.begin(), list.end(), [this](auto& p) { return p.get() == this; });
        // self keeps the object alive between the two owners; erasing an entry that still owned it
        // would delete the object in the middle of this call.
        self = std::move(*it);
        list.erase(it);
    } else {
        self = m_Scene->TakeRoot(*this);
    }
    m_Parent = newParent;
    if (newParent)
        newParent->m_Children.push_back(std::move(self));
    else
        m_Scene->AddRoot(std::move(self));
    if (worldPositionStays) {
        m_Transform.SetPosition(worldPos);
        m_Transform.SetRotation(worldRot);
    }
    UpdateActiveInHierarchy();
}

// Resolves one name per pass: "arm/hand" finds "arm", then looks for "hand" among its children. An
// empty path returns this object. Among siblings of the same name the first live one is taken,
// with no return to the others if the rest of the path fails.
GameObject* GameObject::FindChild(std::string_view path) const {
    const GameObject* current = this;
    while (!path.empty()) {
        auto slash = path.find('/');
        std::string_view name = path.substr(0, slash);
        const GameObject* next = nullptr;
        for (auto& c : current->m_Children)
            if (c->m_Name == name && !c->m_Destroying) {
                next = c.get();
                break;
            }
        if (!next) return nullptr;
        current = next;
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    }
    return const_cast<GameObject*>(current);
}

Component& GameObject::AddComponent(std::unique_ptr<Component> component) {
    if (m_Destroying) throw MissingReferenceError("cannot add a component to a destroyed object");
    Component& ref = *component;
    ref.m_GameObject = this;
    m_Components.push_back(std::move(component));
    // Attached, stored and registered before OnAwake, so that OnAwake can already reach its object
    // and scene.
    m_Scene->RegisterComponent(ref);
    Guarded([&] { ref.OnAwake(); });
    return ref;
}

// Leaves out both registration and OnAwake, which WakeComponents does later.
Component& GameObject::AddComponentAsleep(std::unique_ptr<Component> component) {
    if (m_Destroying) throw MissingReferenceError("cannot add a component to a destroyed object");
    Component& ref = *component;
    ref.m_GameObject = this;
    m_Components.push_back(std::move(component));
    return ref;
}

void GameObject::WakeComponents(const std::vector<Component*>& components) {
    for (Component* c : components) {
        // An earlier component's OnAwake may have torn this one down. The check reads through the
        // pointer, so listed components must still exist.
        if (c->m_Destroying || !c->m_GameObject) continue;
        c->m_GameObject->m_Scene->RegisterComponent(*c);
        Guarded([&] { c->OnAwake(); });
    }
}

GameObject& GameObject::Clone(GameObject* parent) const {
    // Build the whole copy first, then wake its components, so that each one sees the finished tree.
    std::vector<Component*> created;
    // copies maps original objects and components to their copies, for looking up references;
    // pairs lists only the components, whose fields need remapping.
    CopiedObjects copies;
    CopiedComponents pairs;
    struct Copier {
        std::vector<Component*>& created;
        CopiedObjects& copies;
        CopiedComponents& pairs;
        GameObject& Copy(const GameObject& src, GameObject* parent) {
            GameObject& dst = GameObject::Create(*src.m_Scene, src.m_Name, parent);
            copies[&src] = &dst;
            dst.m_ActiveSelf = src.m_ActiveSelf;
            dst.m_Transform.m_LocalPosition = src.m_Transform.m_LocalPosition;
            dst.m_Transform.m_LocalRotation = src.m_Transform.m_LocalRotation;
            dst.m_Transform.m_LocalScale = src.m_Transform.m_LocalScale;
            // Create computed the flag before the source's own active flag was copied, so it is
            // computed again here, before any children are added.
            dst.UpdateActiveInHierarchy();
            for (auto& c : src.m_Components) {
                if (c->m_Destroying) continue;
                auto copy = c->CloneComponent();
                copy->m_GameObject = &dst;
                created.push_back(copy.get());
                copies[c.get()] = copy.get();
                pairs.emplace_back(c.get(), copy.get());
                dst.m_Components.push_back(std::move(copy));
            }
            for (auto& child : src.m_Children)
                if (!child->m_Destroying) Copy(*child, &dst);
            return dst;
        }
    };
    GameObject& root = Copier{created, copies, pairs}.Copy(*this, parent);
    // Runs before waking, so that OnAwake sees references that already point into the copy.
    if (g_ReferenceRemap) g_ReferenceRemap(copies, pairs);
    WakeComponents(created);
    return root;
}

void GameObject::Destroy(GameObject* object) {
    // The scheduled flag makes repeated calls queue the object only once.
    if (!object || !object->IsAlive() || object->m_DestroyScheduled) return;
    object->m_DestroyScheduled = true;
    object->m_Scene->ScheduleDestroy(object);
}

void GameObject::Destroy(Component* component) {
    if (!component || !component->IsAlive() || !component->m_GameObject) return;
    component->m_GameObject->m_Scene->ScheduleDestroy(component);
}

void GameObject::DestroyNow() {
    if (m_Destroying && m_Children.empty() && m_Components.empty()) return;
    m_Destroying = true;
    // Children go first, last to first, so a component's OnDestroy runs after the whole subtree
    // below its object has been torn down.
    for (auto it = m_Children.rbegin(); it != m_Children.rend(); ++it) (*it)->DestroyNow();
    for (auto& c : m_Components) c->TearDown();
    // Follows the TearDown calls, which still need the object and its scene, and precedes the
    // release of the children and components.
    MarkDestroyed();
    m_Children.clear();
    m_Components.clear();
}

} // namespace engine
