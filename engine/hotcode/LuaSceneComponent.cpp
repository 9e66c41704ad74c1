/*
 * Gives scripts a handle to a scene component, through which they read and assign its registered
 * fields and call a fixed set of methods. A handle can outlive its component, so Get, Set and Call
 * resolve it anew through Require, which throws once the component is gone. Get and Set try a few
 * built-in names first and then the field table from ComponentRegistry, with ToLua and FromLua
 * converting values in each direction. Refused values and names surface as exceptions. FootprintOf
 * estimates the host memory a component takes, which the interpreter's own cap does not see.
 */
#include "engine/hotcode/LuaSceneComponent.h"

#include "engine/assets/ComponentRegistry.h"
#include "engine/core/Log.h"
#include "engine/hotcode/LuaComponentEvent.h"
#include "engine/hotcode/LuaSceneObject.h"
#include "engine/scene/GameObject.h"

#include <cmath>
#include <map>
#include <stdexcept>

namespace engine {

namespace {

// The longest text a script may put in a field (the text widget's own bound): the host keeps
// these bytes outside the interpreter's memory cap.
constexpr size_t MAX_STRING_FIELD_BYTES = 256u << 10;
// A component's host memory beside its texts: the widget, its mesh and layout state, the handle
// and the account's entry, as an estimate.
constexpr size_t COMPONENT_BYTES = 1024;
// A repeating call's host memory: the timer record, its name and the script function's reference.
constexpr size_t INVOKE_BYTES = 192;

// The result can be null, and each caller tests it: a component without type information still
// answers to the built-in names.
const ComponentTypeInfo* TypeOf(const Component& component) { return ComponentRegistry::Instance().FindFor(component); }

LuaTablePtr Fields(std::vector<std::pair<std::string, LuaValue>> fields) {
    auto table = std::make_shared<LuaTable>();
    table->fields = std::move(fields);
    return table;
}

// The field's kind picks the variant alternative, so a getter must return the type its kind
// declares; std::get throws on a mismatch. Vector-like values become new tables, so a script that
// changes a part of one must assign the table back to alter the component.
LuaValue ToLua(const FieldValue& value, const FieldInfo& field) {
    switch (field.kind) {
    case FieldKind::Bool: return std::get<bool>(value);
    case FieldKind::Int: return std::get<int64_t>(value);
    case FieldKind::Float: return std::get<double>(value);
    case FieldKind::String: return std::get<std::string>(value);
    case FieldKind::Vector2: {
        const auto& v = std::get<Vector2>(value);
        return Fields({{"x", double(v.x)}, {"y", double(v.y)}});
    }
    case FieldKind::Vector3: {
        const auto& v = std::get<Vector3>(value);
        return Fields({{"x", double(v.x)}, {"y", double(v.y)}, {"z", double(v.z)}});
    }
    case FieldKind::Vector4: {
        const auto& v = std::get<Vector4>(value);
        return Fields({{"x", double(v.x)}, {"y", double(v.y)}, {"z", double(v.z)}, {"w", double(v.w)}});
    }
    case FieldKind::Color: {
        const auto& c = std::get<Color>(value);
        return Fields({{"r", double(c.r)}, {"g", double(c.g)}, {"b", double(c.b)}, {"a", double(c.a)}});
    }
    case FieldKind::Rect: {
        const auto& r = std::get<Rect>(value);
        return Fields(
            {{"x", double(r.x)}, {"y", double(r.y)}, {"width", double(r.width)}, {"height", double(r.height)}});
    }
    case FieldKind::Object: return LuaSceneObject::Of(std::get<WeakRef<GameObject>>(value).Get());
    // A reference whose target is gone reads as nil, because Of turns a null pointer into an empty
    // value.
    case FieldKind::Component: return LuaSceneComponent::Of(std::get<WeakRef<Component>>(value).Get());
    // Both kinds leave the switch for the throw below. Get answers an event field that has its
    // event accessor before it would come here.
    case FieldKind::Asset:
    case FieldKind::Event: break;
    }
    throw std::invalid_argument(field.name + " is a field of kind " + FieldKindName(field.kind) +
                                ", which scripts cannot read");
}

// Overwrites the named parts of a vector-like value from the table a script assigned; a part
// missing from the table keeps its value.
void Assign(float& part, const LuaTable& table, const char* name, const std::string& field) {
    // The scan does not stop at a match, so if a name occurs twice the last one wins. Keys that
    // match no part are ignored.
    for (const auto& [key, value] : table.fields) {
        if (key != name) continue;
        // Starting from NaN lets one finite check refuse both non-numeric values and infinities.
        double v = NAN;
        if (auto* i = std::get_if<int64_t>(&value))
            v = static_cast<double>(*i);
        else if (auto* d = std::get_if<double>(&value))
            v = *d;
        if (!std::isfinite(v)) throw std::invalid_argument(field + "." + name + " must be a finite number");
        part = static_cast<float>(v);
    }
}

// The returned reference points into the table that value holds, so it is good only while value
// lives. A null table pointer is refused like any other wrong type.
const LuaTable& TableOf(const LuaValue& value, const std::string& field, const char* shape) {
    const auto* table = std::get_if<LuaTablePtr>(&value);
    if (table == nullptr || !*table) throw std::invalid_argument(field + " takes a table " + shape);
    return **table;
}

// Converts without touching the component: when it throws, Set has not yet called the setter and
// the field keeps its old value. The current value matters only to the vector-like kinds, which
// merge into it.
FieldValue FromLua(const LuaValue& value, const FieldInfo& field, const FieldValue& current) {
    const std::string& n = field.name;
    switch (field.kind) {
    case FieldKind::Bool:
        if (auto* b = std::get_if<bool>(&value)) return *b;
        throw std::invalid_argument(n + " takes true or false");
    case FieldKind::Int:
        // Only a value held as an integer passes; a double is refused even when it is whole, such
        // as 3.0. Float fields accept both.
        if (auto* i = std::get_if<int64_t>(&value)) return *i;
        throw std::invalid_argument(n + " takes an integer");
    case FieldKind::Float:
        if (auto* i = std::get_if<int64_t>(&value)) return static_cast<double>(*i);
        if (auto* d = std::get_if<double>(&value); d && std::isfinite(*d)) return *d;
        throw std::invalid_argument(n + " takes a finite number");
    case FieldKind::String:
        if (auto* s = std::get_if<std::string>(&value)) {
            // The bound is inclusive: 256 << 10 is 262144, so a text of exactly 262144 bytes is
            // accepted.
            if (s->size() > MAX_STRING_FIELD_BYTES)
                throw std::invalid_argument(n + " takes at most " + std::to_string(MAX_STRING_FIELD_BYTES) + " bytes");
            return *s;
        }
        throw std::invalid_argument(n + " takes a string");
    case FieldKind::Vector2: {
        const LuaTable& t = TableOf(value, n, "{x=, y=}");
        // With a current value of (1, 2) and the table {x = 5}, the first Assign sets x to 5, the
        // second finds no y, and the result is (5, 2).
        Vector2 v = std::get<Vector2>(current);
        Assign(v.x, t, "x", n);
        Assign(v.y, t, "y", n);
        return v;
    }
    case FieldKind::Vector3: {
        const LuaTable& t = TableOf(value, n, "{x=, y=, z=}");
        Vector3 v = std::get<Vector3>(current);
        Assign(v.x, t, "x", n);
        Assign(v.y, t, "y", n);
        Assign(v.z, t, "z", n);
        return v;
    }
    case FieldKind::Vector4: {
        const LuaTable& t = TableOf(value, n, "{x=, y=, z=, w=}");
        Vector4 v = std::get<Vector4>(current);
        Assign(v.x, t, "x", n);
        Assign(v.y, t, "y", n);
        Assign(v.z, t, "z", n);
        Assign(v.w, t, "w", n);
        return v;
    }
    case FieldKind::Color: {
        const LuaTable& t = TableOf(value, n, "{r=, g=, b=, a=}");
        Color c = std::get<Color>(current);
        Assign(c.r, t, "r", n);
        Assign(c.g, t, "g", n);
        Assign(c.b, t, "b", n);
        Assign(c.a, t, "a", n);
        return c;
    }
    case FieldKind::Rect: {
        const LuaTable& t = TableOf(value, n, "{x=, y=, width=, height=}");
        Rect r = std::get<Rect>(current);
        Assign(r.x, t, "x", n);
        Assign(r.y, t, "y", n);
        Assign(r.width, t, "width", n);
        Assign(r.height, t, "height", n);
        return r;
    }
    case FieldKind::Object: return WeakRef<GameObject>(LuaSceneObject::ObjectOf(value, n));
    // Component references can be read through ToLua but not assigned; they end in the throw
    // below, like assets and events.
    case FieldKind::Component:
    case FieldKind::Asset:
    case FieldKind::Event: break;
    }
    throw std::invalid_argument(n + " is a field of kind " + FieldKindName(field.kind) +
                                ", which scripts cannot assign");
}

} // namespace

// Each call makes a new handle, so two handles to one component are separate host objects.
LuaValue LuaSceneComponent::Of(Component* component) {
    if (component == nullptr || !component->IsAlive()) return {};
    return LuaObjectPtr(std::make_shared<LuaSceneComponent>(component));
}

LuaValue LuaSceneComponent::Made(Component* component) {
    LuaValue handle = Of(component);
    // A null or dead component gives nil, which has nothing to mark and is returned as it is.
    if (auto* made = std::get_if<LuaObjectPtr>(&handle)) (*made)->MarkMadeForScript();
    return handle;
}

// With two repeating calls due and one text field of 100 bytes, the estimate is 1024 + 2 * 192 +
// 100 = 1508 bytes.
LuaFootprint LuaSceneComponent::FootprintOf(const Component& component) {
    size_t bytes = COMPONENT_BYTES + component.InvokeCount() * INVOKE_BYTES;
    if (const ComponentTypeInfo* type = TypeOf(component)) {
        for (const FieldInfo& field : type->fields) {
            if (field.kind != FieldKind::String || !field.get) continue;
            const FieldValue value = field.get(component);
            if (const auto* text = std::get_if<std::string>(&value)) bytes += text->size();
        }
    }
    const std::shared_ptr<ObjectLife>& life = component.Life();
    // The aliasing shared_ptr points at the alive flag but shares ownership of the whole life
    // record, so the flag can still be read after the component itself is gone.
    return LuaFootprint{&component, std::shared_ptr<const bool>(life, &life->alive), bytes};
}

LuaFootprint LuaSceneComponent::Footprint() const {
    const Component* component = m_Component.Get();
    return component != nullptr ? FootprintOf(*component) : LuaFootprint{};
}

// A null result means the script passed nil and nothing else: a handle to a destroyed component
// throws from Require, and other kinds of handle fail the cast.
Component* LuaSceneComponent::ComponentOf(const LuaValue& value, const std::string& where) {
    if (std::holds_alternative<std::monostate>(value)) return nullptr;
    const auto* handle = std::get_if<LuaObjectPtr>(&value);
    auto* component = handle != nullptr ? dynamic_cast<LuaSceneComponent*>(handle->get()) : nullptr;
    if (component == nullptr) throw std::invalid_argument(where + " takes a component or nil");
    return &component->Require();
}

bool LuaSceneComponent::IsObjectHandle(const LuaValue& value) {
    const auto* handle = std::get_if<LuaObjectPtr>(&value);
    return handle != nullptr && dynamic_cast<LuaSceneObject*>(handle->get()) != nullptr;
}

GameObject* LuaSceneComponent::ObjectOf(const LuaValue& value, const std::string& where) {
    return LuaSceneObject::ObjectOf(value, where);
}

// The reference is meant for the operation at hand; keeping it longer would bypass the check that
// the component still exists.
Component& LuaSceneComponent::Require() const {
    Component* component = m_Component.Get();
    if (component == nullptr) throw MissingReferenceError("the component has been destroyed");
    return *component;
}

// Does not go through Require, so it also works on a dead handle, falling back to "Component".
std::string LuaSceneComponent::TypeName() const {
    Component* component = m_Component.Get();
    const ComponentTypeInfo* type = component != nullptr ? TypeOf(*component) : nullptr;
    return type != nullptr ? type->name : "Component";
}

namespace {

// Longer delays and periods are refused, as the hub's waits are: a timer that cannot fire is a
// script's mistake.
constexpr double MAX_INVOKE_SECONDS = 24 * 3600.0;
// Timers live outside the interpreter's memory cap: a component keeps this many due at once.
constexpr size_t MAX_INVOKES = 256;

// The index counts from 0 and the message from 1: index 2 with "delay" reports argument 3 (delay)
// must be 0 to 86400 seconds. A missing or non-numeric argument stays NaN and fails the same
// check; both ends of the range are accepted.
double SecondsArg(const LuaValues& args, size_t index, const char* what) {
    double seconds = NAN;
    if (index < args.size()) {
        if (const auto* i = std::get_if<int64_t>(&args[index]))
            seconds = static_cast<double>(*i);
        else if (const auto* d = std::get_if<double>(&args[index]))
            seconds = *d;
    }
    if (!std::isfinite(seconds) || seconds < 0 || seconds > MAX_INVOKE_SECONDS) {
        throw std::invalid_argument("argument " + std::to_string(index + 1) + " (" + what + ") must be 0 to " +
                                    std::to_string(static_cast<int>(MAX_INVOKE_SECONDS)) + " seconds");
    }
    return seconds;
}

// Returns a reference into args, so a caller that needs the name after the call must copy it.
const std::string& NameArg(const LuaValues& args, size_t index) {
    const auto* name = index < args.size() ? std::get_if<std::string>(&args[index]) : nullptr;
    if (name == nullptr) throw std::invalid_argument("argument " + std::to_string(index + 1) + " must be a string");
    if (name->size() > 1024) throw std::invalid_argument("a name is at most 1024 bytes");
    return *name;
}

// Errors name no method: the handle's call prefixes "<Type>:<method>".
LuaValues InvokeRepeating(Component& c, const LuaValues& a) {
    // Copied because the timer's closure outlives the argument list.
    std::string name = NameArg(a, 0);
    const auto* fn = a.size() > 1 ? std::get_if<LuaFunctionPtr>(&a[1]) : nullptr;
    if (fn == nullptr || !*fn) throw std::invalid_argument("argument 2 must be a function");
    const double delay = SecondsArg(a, 2, "delay");
    const double period = SecondsArg(a, 3, "period");
    // Tested before adding: with 255 calls due one more is accepted, with 256 it is refused.
    if (c.InvokeCount() >= MAX_INVOKES) {
        throw std::runtime_error("a component keeps at most " + std::to_string(MAX_INVOKES) + " calls due");
    }
    c.InvokeRepeating(
        name,
        [action = *fn, name] {
            // A script error stops here and is logged, so it does not reach the code that runs the
            // timers. Nothing here cancels the repetition after a failure.
            try {
                action->Call();
            } catch (const std::exception& e) {
                Log::Error("InvokeRepeating " + name.substr(0, 200) + ": " + e.what());
            }
        },
        delay, period);
    return {};
}

using Method = LuaValues (*)(Component&, const LuaValues&);

// HasMethod, Members and Call all read this one table, so an entry added here becomes callable and
// listed at once. It is built on first use, and its lambdas must capture nothing to convert to the
// plain function pointer.
const std::map<std::string, Method>& Methods() {
    static const std::map<std::string, Method> methods = {
        {"Destroy",
         [](Component& c, const LuaValues&) {
             GameObject::Destroy(&c);
             return LuaValues{};
         }},
        {"InvokeRepeating", InvokeRepeating},
        {"CancelInvoke",
         [](Component& c, const LuaValues& a) {
             // Nil counts as no argument. Any other value must be a string, so a number throws
             // instead of falling back to the nameless form.
             if (a.empty() || std::holds_alternative<std::monostate>(a[0]))
                 c.CancelInvoke();
             else
                 c.CancelInvoke(NameArg(a, 0));
             return LuaValues{};
         }},
        {"IsInvoking", [](Component& c, const LuaValues& a) { return LuaValues{c.IsInvoking(NameArg(a, 0))}; }},
    };
    return methods;
}

} // namespace

bool LuaSceneComponent::HasMethod(const std::string& name) const { return Methods().count(name) != 0; }

LuaMembers LuaSceneComponent::Members() const {
    LuaMembers members;
    for (const auto& [name, method] : Methods()) members.methods.push_back(name);
    // These names are answered by hand in Get, so the two must be kept in step. Fields from the
    // registry are not listed here.
    members.fields = {"enabled", "gameObject", "type", "isActiveAndEnabled", "invokeCount"};
    return members;
}

LuaValues LuaSceneComponent::Call(const std::string& method, const LuaValues& args) {
    auto it = Methods().find(method);
    // The name is checked before the component, so an unknown method on a dead handle is reported
    // as unknown, not as a missing reference.
    if (it == Methods().end()) throw std::invalid_argument("a component has no method " + method);
    return it->second(Require(), args);
}

// The built-in names come first and therefore hide a registered field of the same name.
LuaValue LuaSceneComponent::Get(const std::string& name) const {
    Component& c = Require();
    if (name == "enabled") return c.Enabled();
    if (name == "gameObject") return LuaSceneObject::Of(&c.GetGameObject());
    if (name == "type") return TypeName();
    if (name == "isActiveAndEnabled") return c.IsActiveAndEnabled();
    if (name == "invokeCount") return static_cast<int64_t>(c.InvokeCount());
    const ComponentTypeInfo* type = TypeOf(c);
    const FieldInfo* field = type != nullptr ? type->FindField(name) : nullptr;
    // Tested before the getter check below, so an event field needs no getter. The script receives
    // an event handle labelled with the type and field name.
    if (field != nullptr && field->kind == FieldKind::Event && field->event) {
        return LuaObjectPtr(std::make_shared<LuaComponentEvent>(&c, TypeName() + "." + field->name, field->event));
    }
    if (field == nullptr || !field->get) {
        throw std::invalid_argument(TypeName() + " has no field \"" + name.substr(0, 200) + "\"");
    }
    return ToLua(field->get(c), *field);
}

void LuaSceneComponent::Set(const std::string& name, const LuaValue& value) {
    Component& c = Require();
    if (name == "enabled") {
        const auto* on = std::get_if<bool>(&value);
        // There is no truthiness conversion: 0, 1 and nil are all refused.
        if (on == nullptr) throw std::invalid_argument("enabled takes true or false");
        c.SetEnabled(*on);
        return;
    }
    const ComponentTypeInfo* type = TypeOf(c);
    const FieldInfo* field = type != nullptr ? type->FindField(name) : nullptr;
    // A getter is required as well as a setter, because FromLua is given the current value to
    // merge partial tables into.
    if (field == nullptr || !field->set || !field->get) {
        throw std::invalid_argument(TypeName() + " has no assignable field \"" + name.substr(0, 200) + "\"");
    }
    field->set(c, FromLua(value, *field, field->get(c)));
}

} // namespace engine
