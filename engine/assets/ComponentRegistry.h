// The component types that object templates may name: per type name a factory, the serializable
// fields (name, kind, accessor), the methods an event may bind and the types it requires. The
// engine, Core/, ui/ and a downloaded game-logic module all register here, once per type.
// Thread rule: main thread only. Lifetime: process-wide; a module unregisters what it registered.
#pragma once

#include "engine/assets/AssetRef.h"
#include "engine/assets/ComponentEvent.h"
#include "engine/core/Color.h"
#include "engine/core/Math.h"
#include "engine/core/Rect.h"
#include "engine/scene/Component.h"

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <variant>
#include <vector>

namespace engine {

class GameObject;

enum class FieldKind {
    Bool,
    Int,
    Float,
    String,
    Vector2,
    Vector3,
    Vector4,
    Color,
    Rect,
    Object,
    Component,
    Asset,
    Event
};
const char* FieldKindName(FieldKind kind);

// A field's value in transit between a template and a component. The alternative matches the
// kind: Bool bool, Int int64_t, Float double, String std::string, ... Object WeakRef<GameObject>,
// Component WeakRef<Component>, Asset AssetRef<Asset>, Event std::vector<EventBinding>.
using FieldValue = std::variant<bool, int64_t, double, std::string, Vector2, Vector3, Vector4, Color, Rect,
                                WeakRef<GameObject>, WeakRef<Component>, AssetRef<Asset>, std::vector<EventBinding>>;

class FieldError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct FieldInfo {
    std::string name;
    FieldKind kind = FieldKind::Int;
    // Asset fields: the asset type the field takes (anyAsset when it takes every type).
    AssetType assetType = AssetType::Texture;
    bool anyAsset = false;
    // Component fields: whether a component fits the field's type.
    std::function<bool(const Component&)> acceptsComponent;
    std::function<FieldValue(const Component&)> get;
    // Throws FieldError when the value's alternative does not fit the kind or the target type.
    std::function<void(Component&, const FieldValue&)> set;
    // Event fields: the event itself, for code that adds listeners (a script's handle of it).
    std::function<ComponentEventBase*(Component&)> event;
};

enum class MethodArgKind { None, Bool, Int, Float, String };

struct MethodInfo {
    std::string name;
    MethodArgKind arg = MethodArgKind::None;
    std::function<void(Component&, const EventArg&)> invoke;
};

struct ComponentTypeInfo {
    std::string name;
    std::type_index type = typeid(void);
    std::function<std::unique_ptr<Component>()> create;
    std::function<bool(const Component&)> isInstance;
    std::vector<FieldInfo> fields;
    std::vector<MethodInfo> methods;
    std::vector<std::string> required;

    const FieldInfo* FindField(std::string_view field) const;
    const MethodInfo* FindMethod(std::string_view method) const;
};

namespace detail {

template <class V>
struct IsWeakRef : std::false_type {};
template <class C>
struct IsWeakRef<WeakRef<C>> : std::true_type {
    using Target = C;
};
template <class V>
struct IsAssetRef : std::false_type {};
template <class A>
struct IsAssetRef<AssetRef<A>> : std::true_type {
    using Target = A;
};

[[noreturn]] void ThrowFieldMismatch(const std::string& field, const char* expected);

// How a C++ field type maps to a FieldKind and to and from FieldValue.
template <class V>
struct FieldTraits {
    static void Describe(FieldInfo& f) {
        if constexpr (std::is_same_v<V, bool>)
            f.kind = FieldKind::Bool;
        else if constexpr (std::is_integral_v<V> || std::is_enum_v<V>)
            f.kind = FieldKind::Int;
        else if constexpr (std::is_floating_point_v<V>)
            f.kind = FieldKind::Float;
        else if constexpr (std::is_same_v<V, std::string>)
            f.kind = FieldKind::String;
        else if constexpr (std::is_same_v<V, Vector2>)
            f.kind = FieldKind::Vector2;
        else if constexpr (std::is_same_v<V, Vector3>)
            f.kind = FieldKind::Vector3;
        else if constexpr (std::is_same_v<V, Vector4>)
            f.kind = FieldKind::Vector4;
        else if constexpr (std::is_same_v<V, Color>)
            f.kind = FieldKind::Color;
        else if constexpr (std::is_same_v<V, Rect>)
            f.kind = FieldKind::Rect;
        else if constexpr (std::is_same_v<V, WeakRef<GameObject>>)
            f.kind = FieldKind::Object;
        else if constexpr (IsWeakRef<V>::value) {
            using C = typename IsWeakRef<V>::Target;
            static_assert(std::is_base_of_v<Component, C>, "a reference field names a GameObject or a Component type");
            f.kind = FieldKind::Component;
            f.acceptsComponent = [](const Component& c) { return dynamic_cast<const C*>(&c) != nullptr; };
        } else if constexpr (IsAssetRef<V>::value) {
            using A = typename IsAssetRef<V>::Target;
            f.kind = FieldKind::Asset;
            if constexpr (std::is_same_v<A, Asset>)
                f.anyAsset = true;
            else
                f.assetType = A::TYPE;
        } else if constexpr (std::is_base_of_v<ComponentEventBase, V>)
            f.kind = FieldKind::Event;
        else
            static_assert(sizeof(V) == 0, "this field type cannot be serialized");
    }

    static FieldValue Get(const V& v) {
        if constexpr (std::is_same_v<V, bool>)
            return v;
        else if constexpr (std::is_integral_v<V> || std::is_enum_v<V>)
            return static_cast<int64_t>(v);
        else if constexpr (std::is_floating_point_v<V>)
            return static_cast<double>(v);
        else if constexpr (std::is_same_v<V, WeakRef<GameObject>>)
            return v;
        else if constexpr (IsWeakRef<V>::value)
            return WeakRef<Component>(static_cast<Component*>(v.Get()));
        else if constexpr (IsAssetRef<V>::value)
            return AssetRef<Asset>(v.Get());
        else if constexpr (std::is_base_of_v<ComponentEventBase, V>)
            return v.Bindings();
        else
            return v;
    }

    static void Set(V& v, const FieldValue& value, const std::string& field) {
        if constexpr (std::is_same_v<V, bool>)
            v = As<bool>(value, field, "a boolean");
        else if constexpr (std::is_enum_v<V>)
            v = static_cast<V>(As<int64_t>(value, field, "an integer"));
        else if constexpr (std::is_integral_v<V>)
            v = static_cast<V>(As<int64_t>(value, field, "an integer"));
        else if constexpr (std::is_floating_point_v<V>) {
            if (auto* i = std::get_if<int64_t>(&value))
                v = static_cast<V>(*i);
            else
                v = static_cast<V>(As<double>(value, field, "a number"));
        } else if constexpr (std::is_same_v<V, WeakRef<GameObject>>)
            v = As<WeakRef<GameObject>>(value, field, "an object");
        else if constexpr (IsWeakRef<V>::value) {
            using C = typename IsWeakRef<V>::Target;
            Component* c = As<WeakRef<Component>>(value, field, "a component").Get();
            auto* typed = dynamic_cast<C*>(c);
            if (c && !typed) ThrowFieldMismatch(field, "a component of the field's type");
            v = WeakRef<C>(typed);
        } else if constexpr (IsAssetRef<V>::value) {
            using A = typename IsAssetRef<V>::Target;
            Asset* a = As<AssetRef<Asset>>(value, field, "an asset").Get();
            auto* typed = dynamic_cast<A*>(a);
            if (a && !typed) ThrowFieldMismatch(field, "an asset of the field's type");
            v = AssetRef<A>(typed);
        } else if constexpr (std::is_base_of_v<ComponentEventBase, V>)
            v.SetBindings(As<std::vector<EventBinding>>(value, field, "event bindings"));
        else
            v = As<V>(value, field, FieldKindName(Kind()));
    }

    template <class X>
    static const X& As(const FieldValue& value, const std::string& field, const char* expected) {
        if (auto* x = std::get_if<X>(&value)) return *x;
        ThrowFieldMismatch(field, expected);
    }
    static FieldKind Kind() {
        FieldInfo f;
        Describe(f);
        return f.kind;
    }
};

template <class A>
constexpr MethodArgKind ArgKindOf() {
    using D = std::decay_t<A>;
    if constexpr (std::is_same_v<D, bool>)
        return MethodArgKind::Bool;
    else if constexpr (std::is_integral_v<D>)
        return MethodArgKind::Int;
    else if constexpr (std::is_floating_point_v<D>)
        return MethodArgKind::Float;
    else if constexpr (std::is_same_v<D, std::string>)
        return MethodArgKind::String;
    else
        static_assert(sizeof(D) == 0, "a bound method takes nothing, a bool, a number or a string");
}

// The event's argument as the method's parameter; a missing or other argument gives its zero value.
template <class A>
std::decay_t<A> ArgAs(const EventArg& arg) {
    using D = std::decay_t<A>;
    if constexpr (std::is_same_v<D, bool>) {
        if (auto* b = std::get_if<bool>(&arg)) return *b;
        return false;
    } else if constexpr (std::is_integral_v<D>) {
        if (auto* i = std::get_if<int64_t>(&arg)) return static_cast<D>(*i);
        if (auto* d = std::get_if<double>(&arg)) return static_cast<D>(*d);
        return D{};
    } else if constexpr (std::is_floating_point_v<D>) {
        if (auto* d = std::get_if<double>(&arg)) return static_cast<D>(*d);
        if (auto* i = std::get_if<int64_t>(&arg)) return static_cast<D>(*i);
        return D{};
    } else {
        if (auto* s = std::get_if<std::string>(&arg)) return *s;
        return std::string();
    }
}

} // namespace detail

template <class T>
class ComponentTypeBuilder {
public:
    explicit ComponentTypeBuilder(ComponentTypeInfo& info) : m_Info(info) {}

    // A data member, read and written directly.
    template <class V>
    ComponentTypeBuilder& Field(std::string name, V T::*member) {
        FieldInfo f;
        f.name = std::move(name);
        detail::FieldTraits<V>::Describe(f);
        f.get = [member](const Component& c) { return detail::FieldTraits<V>::Get(static_cast<const T&>(c).*member); };
        f.set = [member, n = f.name](Component& c, const FieldValue& v) {
            detail::FieldTraits<V>::Set(static_cast<T&>(c).*member, v, n);
        };
        if constexpr (std::is_base_of_v<ComponentEventBase, V>)
            f.event = [member](Component& c) -> ComponentEventBase* { return &(static_cast<T&>(c).*member); };
        return Add(std::move(f));
    }

    // A getter/setter pair (getter returns V or const V&, setter takes V or const V&).
    template <class G, class S>
    ComponentTypeBuilder&
    Field(std::string name, G getter,
          S setter) requires std::is_member_function_pointer_v<G> && std::is_member_function_pointer_v<S> {
        using V = std::decay_t<std::invoke_result_t<G, const T&>>;
        FieldInfo f;
        f.name = std::move(name);
        detail::FieldTraits<V>::Describe(f);
        f.get = [getter](const Component& c) {
            return detail::FieldTraits<V>::Get((static_cast<const T&>(c).*getter)());
        };
        f.set = [getter, setter, n = f.name](Component& c, const FieldValue& v) {
            V value = (static_cast<const T&>(c).*getter)();
            detail::FieldTraits<V>::Set(value, v, n);
            (static_cast<T&>(c).*setter)(std::move(value));
        };
        return Add(std::move(f));
    }

    // A public method that event bindings may name: no argument, or one bool, number or string.
    ComponentTypeBuilder& Method(std::string name, void (T::*method)()) {
        m_Info.methods.push_back({std::move(name), MethodArgKind::None,
                                  [method](Component& c, const EventArg&) { (static_cast<T&>(c).*method)(); }});
        return *this;
    }
    template <class A>
    ComponentTypeBuilder& Method(std::string name, void (T::*method)(A)) {
        m_Info.methods.push_back({std::move(name), detail::ArgKindOf<A>(), [method](Component& c, const EventArg& arg) {
                                      (static_cast<T&>(c).*method)(detail::ArgAs<A>(arg));
                                  }});
        return *this;
    }

    // Adding this type to an object first adds a component of typeName unless one is there.
    ComponentTypeBuilder& Requires(std::string typeName) {
        m_Info.required.push_back(std::move(typeName));
        return *this;
    }
    // Takes over the fields, methods and requirements of a registered base type of T.
    ComponentTypeBuilder& Inherit(std::string_view baseTypeName);

private:
    ComponentTypeBuilder& Add(FieldInfo f) {
        for (auto& existing : m_Info.fields)
            if (existing.name == f.name) {
                existing = std::move(f);
                return *this;
            }
        m_Info.fields.push_back(std::move(f));
        return *this;
    }
    ComponentTypeInfo& m_Info;
};

// Registration, from a static function of the type (private members are reachable there):
//     ComponentRegistry::Instance().Register<Image>("Image")
//         .Inherit("Graphic").Field("sprite", &Image::m_Sprite).Method("OnClick", &Image::OnClick)
//         .Requires("RectTransform");
class ComponentRegistry {
public:
    static ComponentRegistry& Instance();

    // Registers T under name (replacing an earlier registration of the same name and C++ type).
    // Throws std::logic_error when name is taken by another type or T is registered under another name.
    template <class T>
    ComponentTypeBuilder<T> Register(std::string name) {
        static_assert(std::is_base_of_v<Component, T>);
        ComponentTypeInfo& info = Emplace(std::move(name), typeid(T));
        if constexpr (std::is_default_constructible_v<T>) info.create = [] { return std::make_unique<T>(); };
        info.isInstance = [](const Component& c) { return dynamic_cast<const T*>(&c) != nullptr; };
        return ComponentTypeBuilder<T>(info);
    }
    void Unregister(std::string_view name);

    const ComponentTypeInfo* Find(std::string_view name) const;
    // The registration of the component's exact type, or null.
    const ComponentTypeInfo* FindFor(const Component& component) const;
    std::vector<std::string> TypeNames() const;

    // The types a type requires, directly or through others, each once, those required by others
    // first. Throws FieldError on an unknown required type or a chain longer than 64.
    std::vector<const ComponentTypeInfo*> RequiredTypes(const ComponentTypeInfo& type) const;

    // Adds a component of the registered type (its requirements first, when missing), awake.
    // Throws FieldError naming an unknown type.
    Component& AddComponent(GameObject& object, std::string_view typeName);

    // After a tree was copied: every object, component and event reference of a copied component
    // that points into the source tree is pointed at the matching copy.
    void RemapCopiedReferences(const std::unordered_map<const Object*, Object*>& copies,
                               const std::vector<std::pair<const Component*, Component*>>& components) const;

private:
    ComponentRegistry();
    ComponentTypeInfo& Emplace(std::string name, std::type_index type);
    std::map<std::string, std::unique_ptr<ComponentTypeInfo>, std::less<>> m_Types;
    std::unordered_map<std::type_index, ComponentTypeInfo*> m_ByType;
};

template <class T>
ComponentTypeBuilder<T>& ComponentTypeBuilder<T>::Inherit(std::string_view baseTypeName) {
    const ComponentTypeInfo* base = ComponentRegistry::Instance().Find(baseTypeName);
    if (!base) throw std::logic_error("component type \"" + std::string(baseTypeName) + "\" is not registered");
    for (const FieldInfo& f : base->fields) Add(f);
    for (const MethodInfo& m : base->methods) m_Info.methods.push_back(m);
    for (const std::string& r : base->required) m_Info.required.push_back(r);
    return *this;
}

} // namespace engine
