#include "engine/assets/ComponentRegistry.h"

#include "engine/scene/GameObject.h"

#include <algorithm>

namespace engine {

const char* FieldKindName(FieldKind kind) {
    switch (kind) {
    case FieldKind::Bool: return "bool";
    case FieldKind::Int: return "int";
    case FieldKind::Float: return "float";
    case FieldKind::String: return "string";
    case FieldKind::Vector2: return "vector2";
    case FieldKind::Vector3: return "vector3";
    case FieldKind::Vector4: return "vector4";
    case FieldKind::Color: return "color";
    case FieldKind::Rect: return "rect";
    case FieldKind::Object: return "object";
    case FieldKind::Component: return "component";
    case FieldKind::Asset: return "asset";
    case FieldKind::Event: return "event";
    }
    return "unknown";
}

namespace detail {
void ThrowFieldMismatch(const std::string& field, const char* expected) {
    throw FieldError("field \"" + field + "\" takes " + expected);
}
} // namespace detail

const FieldInfo* ComponentTypeInfo::FindField(std::string_view field) const {
    for (auto& f : fields)
        if (f.name == field) return &f;
    return nullptr;
}

const MethodInfo* ComponentTypeInfo::FindMethod(std::string_view method) const {
    for (auto& m : methods)
        if (m.name == method) return &m;
    return nullptr;
}

ComponentRegistry& ComponentRegistry::Instance() {
    static ComponentRegistry registry;
    return registry;
}

ComponentRegistry::ComponentRegistry() {
    // A copied tree's references into itself follow the copy; only registered fields hold them.
    GameObject::SetReferenceRemap(
        [](const GameObject::CopiedObjects& copies, const GameObject::CopiedComponents& components) {
            Instance().RemapCopiedReferences(copies, components);
        });
}

ComponentTypeInfo& ComponentRegistry::Emplace(std::string name, std::type_index type) {
    // Both conflict checks come before any change, so a throw leaves the maps as they were.
    // Together they keep one name per C++ type and one C++ type per name.
    auto byType = m_ByType.find(type);
    if (byType != m_ByType.end() && byType->second->name != name)
        throw std::logic_error("component type \"" + name + "\" is already registered as \"" + byType->second->name +
                               "\"");
    auto it = m_Types.find(name);
    if (it != m_Types.end() && it->second->type != type)
        throw std::logic_error("component type name \"" + name + "\" is taken by another type");
    auto info = std::make_unique<ComponentTypeInfo>();
    info->name = name;
    info->type = type;
    ComponentTypeInfo& ref = *info;
    // Registering the same pair again destroys the old record here, with its fields and methods;
    // the next line then moves the type map to the new one.
    m_Types[name] = std::move(info);
    m_ByType[type] = &ref;
    return ref;
}

void ComponentRegistry::Unregister(std::string_view name) {
    auto it = m_Types.find(name);
    if (it == m_Types.end()) return;
    // The type entry goes first because its key is read from the record that the next line
    // destroys.
    m_ByType.erase(it->second->type);
    m_Types.erase(it);
}

const ComponentTypeInfo* ComponentRegistry::Find(std::string_view name) const {
    auto it = m_Types.find(name);
    return it == m_Types.end() ? nullptr : it->second.get();
}

const ComponentTypeInfo* ComponentRegistry::FindFor(const Component& component) const {
    // typeid on the reference gives the dynamic type, so a component of an unregistered derived
    // class finds nothing even when its base is registered.
    auto it = m_ByType.find(std::type_index(typeid(component)));
    return it == m_ByType.end() ? nullptr : it->second;
}

std::vector<std::string> ComponentRegistry::TypeNames() const {
    std::vector<std::string> out;
    for (auto& [name, info] : m_Types) out.push_back(name);
    return out;
}

std::vector<const ComponentTypeInfo*> ComponentRegistry::RequiredTypes(const ComponentTypeInfo& type) const {
    // Depth-first over the requirements without recursion; a type appears once, after what it needs.
    std::vector<const ComponentTypeInfo*> out;
    // Each frame holds a type and the index of its next requirement to visit. If A requires B and
    // C, and B requires C, then C finishes first, then B, and A finds C already in the output: the
    // result is C, B. A itself is left out.
    std::vector<std::pair<const ComponentTypeInfo*, size_t>> stack{{&type, 0}};
    size_t steps = 0;
    while (!stack.empty()) {
        if (++steps > 4096 || stack.size() > 64)
            throw FieldError("component type \"" + type.name + "\" requires too many types (or itself)");
        // These names refer into the stack, and the emplace_back below may move its storage, so
        // the index is advanced before the push and neither name is used after it.
        auto& [t, next] = stack.back();
        if (next < t->required.size()) {
            const std::string& r = t->required[next++];
            const ComponentTypeInfo* req = Find(r);
            if (!req) throw FieldError("component type \"" + t->name + "\" requires unknown type \"" + r + "\"");
            // A requirement still on the stack is an ancestor of itself, which means a cycle. One
            // already in the output is finished and is just not pushed again.
            for (auto& frame : stack)
                if (frame.first == req) throw FieldError("component type \"" + type.name + "\" requires itself");
            if (std::find(out.begin(), out.end(), req) == out.end()) stack.emplace_back(req, 0);
            continue;
        }
        if (t != &type) out.push_back(t);
        stack.pop_back();
    }
    return out;
}

Component& ComponentRegistry::AddComponent(GameObject& object, std::string_view typeName) {
    const ComponentTypeInfo* info = Find(typeName);
    if (!info) throw FieldError("unknown component type \"" + std::string(typeName.substr(0, 200)) + "\"");
    if (!info->create) throw FieldError("component type \"" + info->name + "\" cannot be made from a template");
    // The whole list is resolved before the first component is added, so an unknown or circular
    // requirement throws with the object unchanged. A component of a derived type also satisfies a
    // requirement, and a missing one without a factory is skipped.
    for (const ComponentTypeInfo* t : RequiredTypes(*info)) {
        bool present = false;
        for (auto& c : object.Components())
            if (t->isInstance(*c)) present = true;
        if (!present && t->create) object.AddComponent(t->create());
    }
    // Only requirements are checked for presence; the requested type is added even if the object
    // already has one.
    return object.AddComponent(info->create());
}

void ComponentRegistry::RemapCopiedReferences(
    const std::unordered_map<const Object*, Object*>& copies,
    const std::vector<std::pair<const Component*, Component*>>& components) const {
    // Each pair must hold components of the same C++ type, because the accessors found for the
    // source are also used to write the copy.
    for (auto& [src, dst] : components) {
        const ComponentTypeInfo* info = FindFor(*src);
        if (!info) continue;
        for (const FieldInfo& f : info->fields) {
            if (f.kind != FieldKind::Object && f.kind != FieldKind::Component && f.kind != FieldKind::Event) continue;
            // Values are read from the source, since the map is keyed by source objects. A target
            // outside the copied tree is not in the map and keeps pointing where it did.
            FieldValue v = f.get(*src);
            bool changed = false;
            if (auto* o = std::get_if<WeakRef<GameObject>>(&v)) {
                auto it = copies.find(o->Get());
                if (it != copies.end()) *o = WeakRef<GameObject>(static_cast<GameObject*>(it->second)), changed = true;
            } else if (auto* c = std::get_if<WeakRef<Component>>(&v)) {
                auto it = copies.find(c->Get());
                if (it != copies.end()) *c = WeakRef<Component>(static_cast<Component*>(it->second)), changed = true;
            } else if (auto* bindings = std::get_if<std::vector<EventBinding>>(&v)) {
                for (EventBinding& b : *bindings) {
                    auto it = copies.find(b.target.Get());
                    if (it != copies.end())
                        b.target = WeakRef<Component>(static_cast<Component*>(it->second)), changed = true;
                }
            }
            // Writing only changed fields avoids needless setter calls. An event is written as a
            // whole list, so its bindings to outside targets go along unchanged.
            if (changed) f.set(*dst, v);
        }
    }
}

} // namespace engine
