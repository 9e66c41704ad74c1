/*
 * Gives scripts a table of named operations on a scene object, a few readable fields and an
 * assignable name. Call finds the operation in Methods(), Require() turns the weak reference into
 * a live object, and the entry reads its arguments by position through small helpers that throw on
 * a wrong type. Objects and components leave as handles through Of and Made, and objects come back
 * in through ObjectOf. Reparenting and cloning check the nesting with RequireDepth, while Account
 * reports what a handle's object, or a whole made tree, holds in host memory.
 */
#include "engine/hotcode/LuaSceneObject.h"

#include "engine/assets/ComponentRegistry.h"
#include "engine/hotcode/LuaHostMemory.h"
#include "engine/hotcode/LuaSceneComponent.h"

#include <cmath>
#include <functional>
#include <map>
#include <stdexcept>
#include <vector>

namespace engine {

namespace {

// Components live outside the interpreter's memory cap: a script adds this many to one object at most.
constexpr size_t MAX_COMPONENTS_PER_OBJECT = 256;
// An object's own host memory beside its name: the object, its transform, the handle and the
// account's entry.
constexpr size_t OBJECT_BYTES = sizeof(GameObject) + 256;

// Errors name no method: the handle's call prefixes "GameObject:<method>".
double NumberArg(const LuaValues& args, size_t index) {
    // NaN stands for "no number here": a missing argument, nil, a string or a boolean leaves it in
    // place, so the one check below refuses them together with a real NaN or infinity.
    double v = NAN;
    if (index < args.size()) {
        if (auto* i = std::get_if<int64_t>(&args[index]))
            v = static_cast<double>(*i);
        else if (auto* d = std::get_if<double>(&args[index]))
            v = *d;
    }
    if (!std::isfinite(v)) {
        // The index counts from zero and the message from one, as scripts do: index 2 is reported
        // as argument 3.
        throw std::invalid_argument("argument " + std::to_string(index + 1) + " must be a finite number");
    }
    return v;
}

// The reference points into args, so it lasts no longer than the caller's argument list. A number
// is refused, not converted to text.
const std::string& TextArg(const LuaValues& args, size_t index) {
    if (index >= args.size() || !std::holds_alternative<std::string>(args[index])) {
        throw std::invalid_argument("argument " + std::to_string(index + 1) + " must be a string");
    }
    return std::get<std::string>(args[index]);
}

// Reads arguments 1 to 3 as separate numbers; a missing one throws instead of counting as 0.
// Braced initialisers run left to right, so the first bad argument is the one named.
Vector3 VectorArgs(const LuaValues& args) {
    return Vector3{static_cast<float>(NumberArg(args, 0)), static_cast<float>(NumberArg(args, 1)),
                   static_cast<float>(NumberArg(args, 2))};
}

// Three results rather than one table, the same shape that VectorArgs reads.
LuaValues Triple(const Vector3& v) { return {double(v.x), double(v.y), double(v.z)}; }

// A search of a tree hands back this many components at most: each crosses as a handle.
constexpr size_t MAX_FOUND_COMPONENTS = 4096;

// An unregistered name throws, so a misspelt type cannot pass for a component that was not found.
// The name is cut to 200 bytes to keep the message short whatever the script passed.
const ComponentTypeInfo& TypeArg(const LuaValues& args, size_t index) {
    const std::string& name = TextArg(args, index);
    const ComponentTypeInfo* type = ComponentRegistry::Instance().Find(name);
    if (type == nullptr)
        throw std::invalid_argument("no component type is registered as \"" + name.substr(0, 200) + "\"");
    return *type;
}

// Missing and nil mean false. Other types throw instead of following Lua's truthiness, under which
// 0 and "" would count as true.
bool FlagArg(const LuaValues& args, size_t index) {
    if (index >= args.size() || std::holds_alternative<std::monostate>(args[index])) return false;
    if (const auto* flag = std::get_if<bool>(&args[index])) return *flag;
    throw std::invalid_argument("argument " + std::to_string(index + 1) + " must be a boolean or nil");
}

// The components of the type in the object and its descendants, in the order the engine's own
// search takes them (the object first, then each child's tree in turn); inactive objects are
// skipped unless asked for. Walked with a stack of its own, never recursively: templates and
// scripts build the trees.
std::vector<Component*> FindInTree(GameObject& root, const ComponentTypeInfo& type, bool includeInactive, size_t most) {
    std::vector<Component*> found;
    std::vector<GameObject*> pending{&root};
    while (!pending.empty() && found.size() < most) {
        GameObject* o = pending.back();
        pending.pop_back();
        // The skip comes before the children are pushed, so an inactive object drops its whole
        // subtree; an inactive root gives an empty result.
        if (!includeInactive && !o->ActiveInHierarchy()) continue;
        for (const auto& c : o->Components()) {
            // The limit is tested again here because one object can hold several matches.
            if (found.size() < most && c->IsAlive() && type.isInstance(*c)) found.push_back(c.get());
        }
        // Children are pushed last to first so that the first is popped next. With children A
        // (holding A1) and B, the stack gets B, A; A is popped and pushes A1, so the visit runs
        // root, A, A1, B. Testing before the decrement keeps the unsigned index from wrapping when
        // there are no children.
        for (size_t i = o->ChildCount(); i-- > 0;) pending.push_back(&o->GetChild(i));
    }
    return found;
}

// Raw pointers become handles in the same call that gathered them, so none is kept across a
// destruction. No components give an empty table, not nil.
LuaValue HandleList(const std::vector<Component*>& components) {
    auto list = std::make_shared<LuaTable>();
    for (Component* c : components) list->items.push_back(LuaSceneComponent::Of(c));
    return LuaTablePtr(list);
}

using Method = std::function<LuaValues(GameObject&, const LuaValues&)>;

// Built on first use and shared by HasMethod, Members and Call, so an entry added here appears in
// all three. Entries receive an object that Require() has already resolved.
const std::map<std::string, Method>& Methods() {
    static const std::map<std::string, Method> methods = {
        {"SetActive",
         [](GameObject& o, const LuaValues& a) {
             if (a.empty() || !std::holds_alternative<bool>(a[0]))
                 throw std::invalid_argument("argument 1 must be a boolean");
             o.SetActive(std::get<bool>(a[0]));
             return LuaValues{};
         }},
        {"SetParent",
         [](GameObject& o, const LuaValues& a) {
             // A missing or nil argument gives a null parent, so the object ends up with none.
             GameObject* parent = LuaSceneObject::ObjectOf(a.empty() ? LuaValue{} : a[0], "SetParent");
             // The walk starts at the new parent itself, so it catches both the object and its
             // descendants as parent. It must precede the move: a cycle would leave walks up
             // Parent() without an end.
             for (GameObject* p = parent; p != nullptr; p = p->Parent())
                 if (p == &o) throw std::invalid_argument("an object cannot move under itself");
             // Checked before the move, so a refusal leaves the tree as it was.
             LuaSceneObject::RequireDepth(parent, &o);
             // Only an explicit false turns this off; a missing, nil or non-boolean second
             // argument counts as true.
             const bool stays = a.size() < 2 || !std::holds_alternative<bool>(a[1]) || std::get<bool>(a[1]);
             o.SetParent(parent, stays);
             return LuaValues{};
         }},
        {"Find",
         [](GameObject& o, const LuaValues& a) { return LuaValues{LuaSceneObject::Of(o.FindChild(TextArg(a, 0)))}; }},
        {"GetChild",
         [](GameObject& o, const LuaValues& a) {
             const double index = NumberArg(a, 0);
             // Children count from 1 for scripts: with three children, 1 to 3 are accepted and 3
             // reads index 2, while 0 and 4 give nil. The range is compared as a double before the
             // cast, so a negative or huge number never reaches size_t. A fraction is cut: 2.7
             // reads the second child.
             if (index < 1 || index > static_cast<double>(o.ChildCount())) return LuaValues{LuaValue{}};
             return LuaValues{LuaSceneObject::Of(&o.GetChild(static_cast<size_t>(index) - 1))};
         }},
        {"AddComponent",
         [](GameObject& o, const LuaValues& a) {
             // The count covers the object's whole component list, whoever added them: with 255
             // present one more fits, with 256 the call throws before anything is added.
             if (o.Components().size() >= MAX_COMPONENTS_PER_OBJECT) {
                 throw std::runtime_error("an object holds at most " + std::to_string(MAX_COMPONENTS_PER_OBJECT) +
                                          " components");
             }
             Component& added = ComponentRegistry::Instance().AddComponent(o, TextArg(a, 0));
             return LuaValues{LuaSceneComponent::Made(&added)};
         }},
        {"GetComponent",
         [](GameObject& o, const LuaValues& a) {
             const std::string& name = TextArg(a, 0);
             const ComponentTypeInfo* type = ComponentRegistry::Instance().Find(name);
             if (type == nullptr)
                 throw std::invalid_argument("no component type is registered as \"" + name.substr(0, 200) + "\"");
             for (const auto& c : o.Components())
                 if (type->isInstance(*c)) return LuaValues{LuaSceneComponent::Of(c.get())};
             // A registered type that the object lacks gives nil, unlike an unregistered name,
             // which throws above.
             return LuaValues{LuaValue{}};
         }},
        {"GetComponents",
         [](GameObject& o, const LuaValues&) {
             std::vector<Component*> all;
             for (const auto& c : o.Components())
                 if (c->IsAlive()) all.push_back(c.get());
             return LuaValues{HandleList(all)};
         }},
        {"GetComponentInChildren",
         [](GameObject& o, const LuaValues& a) {
             // A limit of 1 ends the walk at the first match.
             const std::vector<Component*> found = FindInTree(o, TypeArg(a, 0), FlagArg(a, 1), 1);
             return LuaValues{found.empty() ? LuaValue{} : LuaSceneComponent::Of(found.front())};
         }},
        {"GetComponentsInChildren",
         [](GameObject& o, const LuaValues& a) {
             // Asking for one more than the limit tells a full list from an overflowing one: 4096
             // matches are returned, a 4097th makes the call throw instead of handing back a
             // shortened list.
             std::vector<Component*> found = FindInTree(o, TypeArg(a, 0), FlagArg(a, 1), MAX_FOUND_COMPONENTS + 1);
             if (found.size() > MAX_FOUND_COMPONENTS) {
                 throw std::runtime_error("more than " + std::to_string(MAX_FOUND_COMPONENTS) +
                                          " components match: search a smaller tree");
             }
             return LuaValues{HandleList(found)};
         }},
        {"Clone",
         [](GameObject& o, const LuaValues& a) {
             GameObject* parent = LuaSceneObject::ObjectOf(a.empty() ? LuaValue{} : a[0], "Clone");
             GameObject& copy = o.Clone(parent);
             // The copy exists before its depth is measured, so a refusal has to destroy it, or
             // the script would get an error and the scene an extra tree. The bare throw passes
             // the original error on.
             try {
                 LuaSceneObject::RequireDepth(parent, &copy);
             } catch (...) {
                 GameObject::Destroy(&copy);
                 throw;
             }
             return LuaValues{LuaSceneObject::Made(&copy)};
         }},
        {"TransformPoint",
         [](GameObject& o, const LuaValues& a) { return Triple(o.GetTransform().TransformPoint(VectorArgs(a))); }},
        {"InverseTransformPoint",
         [](GameObject& o, const LuaValues& a) {
             return Triple(o.GetTransform().InverseTransformPoint(VectorArgs(a)));
         }},
        {"Destroy",
         [](GameObject& o, const LuaValues&) {
             GameObject::Destroy(&o);
             return LuaValues{};
         }},
        {"GetPosition", [](GameObject& o, const LuaValues&) { return Triple(o.GetTransform().Position()); }},
        {"SetPosition",
         [](GameObject& o, const LuaValues& a) {
             // The three numbers are read before the setter runs, here and in the setters below,
             // so a bad argument leaves the transform unchanged.
             o.GetTransform().SetPosition(VectorArgs(a));
             return LuaValues{};
         }},
        {"GetLocalPosition", [](GameObject& o, const LuaValues&) { return Triple(o.GetTransform().LocalPosition()); }},
        {"SetLocalPosition",
         [](GameObject& o, const LuaValues& a) {
             o.GetTransform().SetLocalPosition(VectorArgs(a));
             return LuaValues{};
         }},
        {"GetEulerAngles", [](GameObject& o, const LuaValues&) { return Triple(o.GetTransform().EulerAngles()); }},
        {"SetEulerAngles",
         [](GameObject& o, const LuaValues& a) {
             o.GetTransform().SetRotation(Quaternion::Euler(VectorArgs(a)));
             return LuaValues{};
         }},
        {"GetLocalEulerAngles",
         [](GameObject& o, const LuaValues&) { return Triple(o.GetTransform().LocalEulerAngles()); }},
        {"SetLocalEulerAngles",
         [](GameObject& o, const LuaValues& a) {
             o.GetTransform().SetLocalEulerAngles(VectorArgs(a));
             return LuaValues{};
         }},
        {"GetLocalScale", [](GameObject& o, const LuaValues&) { return Triple(o.GetTransform().LocalScale()); }},
        {"SetLocalScale",
         [](GameObject& o, const LuaValues& a) {
             o.GetTransform().SetLocalScale(VectorArgs(a));
             return LuaValues{};
         }},
    };
    return methods;
}

} // namespace

LuaValue LuaSceneObject::Of(GameObject* object) {
    // An object scheduled for destruction is treated as none, so searches and parent reads give
    // nil for it.
    if (object == nullptr || object->IsDestroyScheduled()) return {};
    return LuaObjectPtr(std::make_shared<LuaSceneObject>(object));
}

LuaValue LuaSceneObject::Made(GameObject* object) {
    LuaValue handle = Of(object);
    // Of may have returned nil, in which case there is no handle to mark.
    if (auto* made = std::get_if<LuaObjectPtr>(&handle)) (*made)->MarkMadeForScript();
    return handle;
}

LuaFootprint LuaSceneObject::FootprintOf(const GameObject& object) {
    // The aliasing shared_ptr points at the alive flag but shares ownership of the whole life
    // record, so the flag stays readable after the object is gone. A 20-byte name adds 20 to
    // OBJECT_BYTES.
    const std::shared_ptr<ObjectLife>& life = object.Life();
    return LuaFootprint{&object, std::shared_ptr<const bool>(life, &life->alive), OBJECT_BYTES + object.Name().size()};
}

LuaFootprint LuaSceneObject::Footprint() const {
    const GameObject* object = m_Object.Get();
    return object != nullptr ? FootprintOf(*object) : LuaFootprint{};
}

// A made tree is walked level by level (a script built it, so no recursion); a part counted
// already is not walked again.
void LuaSceneObject::Account(LuaHostMemory& memory, bool madeForScript) const {
    const GameObject* root = m_Object.Get();
    if (root == nullptr) return;
    memory.Hold(FootprintOf(*root));
    // A handle to an existing object counts that object alone; a made one goes on to its
    // components and descendants.
    if (!madeForScript) return;
    std::vector<const GameObject*> level{root};
    while (!level.empty()) {
        std::vector<const GameObject*> next;
        for (const GameObject* o : level) {
            for (const auto& c : o->Components()) memory.Hold(LuaSceneComponent::FootprintOf(*c));
            for (size_t i = 0; i < o->ChildCount(); ++i) {
                const GameObject& child = o->GetChild(i);
                // Hold's answer decides the descent: a child enters the next level only when it
                // returns true.
                if (memory.Hold(FootprintOf(child))) next.push_back(&child);
            }
        }
        level = std::move(next);
    }
}

// Null comes back for nil alone. A plain value, an empty pointer and a handle of another kind,
// such as a component's, all end as a null cast and throw; a destroyed object throws in Require().
GameObject* LuaSceneObject::ObjectOf(const LuaValue& value, const std::string& where) {
    if (std::holds_alternative<std::monostate>(value)) return nullptr;
    const auto* handle = std::get_if<LuaObjectPtr>(&value);
    auto* object = handle != nullptr ? dynamic_cast<LuaSceneObject*>(handle->get()) : nullptr;
    if (object == nullptr) throw std::invalid_argument(where + " takes a GameObject or nil");
    return &object->Require();
}

// Resolved afresh on each use because the object can go between two script calls; keep the
// reference no longer than the current operation.
GameObject& LuaSceneObject::Require() const {
    GameObject* object = m_Object.Get();
    if (object == nullptr) throw MissingReferenceError("the GameObject has been destroyed");
    return *object;
}

bool LuaSceneObject::HasMethod(const std::string& name) const { return Methods().count(name) != 0; }

LuaMembers LuaSceneObject::Members() const {
    LuaMembers members;
    for (const auto& [name, method] : Methods()) members.methods.push_back(name);
    // Kept by hand, unlike the methods: a field added to Get has to be added here too.
    members.fields = {"name", "activeSelf", "activeInHierarchy", "parent", "childCount", "isDestroyScheduled"};
    return members;
}

LuaValues LuaSceneObject::Call(const std::string& method, const LuaValues& args) {
    auto it = Methods().find(method);
    // The lookup comes before Require(), so an unknown method is reported as such even when the
    // object is gone.
    if (it == Methods().end()) throw std::invalid_argument("GameObject has no method " + method);
    return it->second(Require(), args);
}

LuaValue LuaSceneObject::Get(const std::string& name) const {
    GameObject& o = Require();
    if (name == "name") return o.Name();
    if (name == "activeSelf") return o.ActiveSelf();
    if (name == "activeInHierarchy") return o.ActiveInHierarchy();
    // A root gives nil here, since Of turns a null parent into nil.
    if (name == "parent") return Of(o.Parent());
    // Crosses as an integer, and equals the highest index GetChild accepts.
    if (name == "childCount") return static_cast<int64_t>(o.ChildCount());
    if (name == "isDestroyScheduled") return o.IsDestroyScheduled();
    throw std::invalid_argument("GameObject has no member \"" + name.substr(0, 200) + "\"");
}

void LuaSceneObject::Set(const std::string& name, const LuaValue& value) {
    GameObject& o = Require();
    if (name == "name") {
        const auto* text = std::get_if<std::string>(&value);
        if (text == nullptr) throw std::invalid_argument("a name is a string");
        // Counted in bytes, not characters: 1024 pass, 1025 throw and the old name stays.
        if (text->size() > MAX_NAME_BYTES)
            throw std::invalid_argument("a name is at most " + std::to_string(MAX_NAME_BYTES) + " bytes");
        o.SetName(*text);
        return;
    }
    if (name == "activeSelf") throw std::invalid_argument("activeSelf is read-only: call SetActive");
    throw std::invalid_argument("GameObject has no assignable member \"" + name.substr(0, 200) + "\"");
}

// Adds the parent's chain, itself included, to the height of the moving tree. Under a parent on
// level 62 a tree two levels high makes 64 and fits; three levels make 65 and throw.
void LuaSceneObject::RequireDepth(const GameObject* parent, const GameObject* moving) {
    size_t ancestors = 0;
    // Stops at MAX_DEPTH + 1, which is already enough to fail the final check.
    for (const GameObject* p = parent; p != nullptr && ancestors <= MAX_DEPTH; p = p->Parent()) ++ancestors;
    // The moving tree is measured level by level, never recursively: a script built it.
    std::vector<const GameObject*> level;
    if (moving != nullptr) level.push_back(moving);
    // A new object has no tree to measure and counts as one level, so a parent on level 63 takes
    // it and one on level 64 does not.
    size_t height = moving != nullptr ? 0 : 1;
    // Each pass adds one level, and the walk ends once the sum is over the limit, so a very deep
    // tree is not measured to its bottom.
    while (!level.empty() && ancestors + height <= MAX_DEPTH) {
        ++height;
        std::vector<const GameObject*> next;
        for (const GameObject* o : level)
            for (size_t i = 0; i < o->ChildCount(); ++i) next.push_back(&o->GetChild(i));
        level = std::move(next);
    }
    if (ancestors + height > MAX_DEPTH)
        throw std::invalid_argument("objects nest at most " + std::to_string(MAX_DEPTH) + " levels deep");
}

} // namespace engine
