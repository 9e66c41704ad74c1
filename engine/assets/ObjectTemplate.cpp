/*
 * Makes scene objects from a template, which is either a parsed document or a live prototype to
 * clone. For a document, asset references are resolved once at construction and reused by each
 * later build. A build first checks type and field names, then creates the object tree, then adds
 * sleeping components, then converts and sets the fields, and wakes the components last. That
 * order lets a field refer to objects and components that come later in the document. If adding
 * components or filling fields fails, the new tree is destroyed and the error passed on.
 */
#include "engine/assets/ObjectTemplate.h"

#include "engine/assets/BoundedJson.h"
#include "engine/assets/ComponentRegistry.h"
#include "engine/core/Log.h"
#include "engine/scene/GameObject.h"

#include <map>
#include <unordered_map>

namespace engine {

using nlohmann::json;

// The base class is initialised first and takes the name by move, so the fallback for an empty
// source reads Name() and not the emptied parameter.
ObjectTemplate::ObjectTemplate(std::string name, TemplateDocument document, const AssetResolver& resolve,
                               std::string source)
    : Asset(TYPE, std::move(name)), m_Document(std::make_unique<TemplateDocument>(std::move(document))),
      m_Source(source.empty() ? Name() : std::move(source)) {
    m_Keys = m_Document->AssetReferences();
    for (const TemplateAssetKey& key : m_Keys) {
        AssetRef<Asset> asset = resolve ? resolve(key) : AssetRef<Asset>();
        if (!asset)
            Log::Warning(m_Source + ": template asset reference " + BoundedJson::Quote(key.asset) + " (" +
                         AssetTypeName(key.type) +
                         (key.bundle.empty() ? "" : ", bundle " + BoundedJson::Quote(key.bundle)) +
                         ") not found; the field stays empty");
        // Pushed even when empty: m_Assets must stay parallel to m_Keys, because Build uses a
        // key's position as the index of its asset.
        m_Assets.push_back(std::move(asset));
    }
}

// Leaves m_Document null, which is how Instantiate tells the two sorts apart. The prototype is not
// owned and may be gone by the time it is needed.
ObjectTemplate::ObjectTemplate(std::string name, GameObject& prototype)
    : Asset(TYPE, std::move(name)), m_Prototype(&prototype) {}

namespace {

// What the field converters need to resolve references during one build. It holds references to
// the caller's source, key map and asset list, so it must not outlive the Build call that fills
// it.
struct BuildContext {
    const std::string& source;
    GameObject* root = nullptr;
    const std::map<TemplateAssetKey, size_t>& keys; // -> index into assets
    const std::vector<AssetRef<Asset>>& assets;
    // Each object's children by name, the first of a name winning (as GameObject::FindChild), so
    // that resolving a path costs one look-up per part however wide the tree.
    std::unordered_map<const GameObject*, std::unordered_map<std::string, GameObject*>> children;
};

[[noreturn]] void Fail(const BuildContext& ctx, const std::string& what) {
    throw TemplateError(ctx.source + ": " + what);
}

// A missing member, or a value that is not an object, gives a shared null, so callers can pass the
// result on without testing. FindObject refuses that null, while FindComponent reads it as no type
// asked for.
const json& Member(const json& v, const char* key) {
    static const json NONE;
    return v.is_object() && v.contains(key) ? v[key] : NONE;
}

std::vector<float> Numbers(const BuildContext& ctx, const json& v, size_t min, size_t max, const std::string& field) {
    if (!v.is_array() || v.size() < min || v.size() > max)
        Fail(ctx, "field \"" + field + "\" must be an array of " + std::to_string(min) +
                      (min == max ? "" : " to " + std::to_string(max)) + " numbers");
    std::vector<float> out;
    for (const json& n : v) {
        if (!n.is_number()) Fail(ctx, "field \"" + field + "\" must hold numbers only");
        out.push_back(n.get<float>());
    }
    return out;
}

// Walks a slash-separated path that starts below the root and leaves out the root's own name; an
// empty path or "." is the root itself. "Panel/Title" looks up "Panel" among the root's children,
// then "Title" among that object's. It fails when a part is not found, and does not return null.
GameObject& FindObject(const BuildContext& ctx, const json& path, const std::string& field) {
    if (!path.is_string()) Fail(ctx, "field \"" + field + "\": \"object\" must be a path string");
    std::string p = path.get<std::string>();
    GameObject* o = ctx.root;
    if (!p.empty() && p != ".") {
        std::string_view rest = p;
        while (o) {
            size_t slash = rest.find('/');
            auto level = ctx.children.find(o);
            // An object without children has no entry in the map, so a path that goes on below it
            // ends here.
            if (level == ctx.children.end()) {
                o = nullptr;
                break;
            }
            // For the last part slash is npos and substr takes the whole rest; the loop then stops
            // with the object found.
            auto it = level->second.find(std::string(rest.substr(0, slash)));
            o = it == level->second.end() ? nullptr : it->second;
            if (slash == std::string_view::npos) break;
            rest.remove_prefix(slash + 1);
        }
    }
    if (!o) Fail(ctx, "field \"" + field + "\" names no object of the template: " + BoundedJson::Quote(p));
    return *o;
}

// Returns the first component, in the object's order, that passes both filters: the named type, if
// there is one, and what the field accepts, if it says. With neither filter the object's first
// component is taken. Finding none is an error. The answer depends on the components already being
// there, so this belongs to the filling pass.
Component* FindComponent(const BuildContext& ctx, GameObject& object, const json& type, const FieldInfo* field,
                         const std::string& fieldName) {
    const ComponentTypeInfo* info = nullptr;
    if (!type.is_null()) {
        if (!type.is_string()) Fail(ctx, "field \"" + fieldName + "\": \"component\" must be a type name");
        info = ComponentRegistry::Instance().Find(type.get<std::string>());
        if (!info)
            Fail(ctx, "field \"" + fieldName + "\" names unknown component type " +
                          BoundedJson::Quote(type.get<std::string>()));
    }
    for (auto& c : object.Components()) {
        if (info && !info->isInstance(*c)) continue;
        if (field && field->acceptsComponent && !field->acceptsComponent(*c)) continue;
        return c.get();
    }
    Fail(ctx, "field \"" + fieldName + "\": object " + BoundedJson::Quote(object.Name()) + " has no such component");
}

// Checks a JSON value against the field's declared kind and converts it, failing with the field's
// name on a mismatch. Null is accepted for object, component and asset fields, where it gives an
// empty reference; other kinds refuse it.
FieldValue Convert(const BuildContext& ctx, const FieldInfo& f, const json& v) {
    const std::string& n = f.name;
    switch (f.kind) {
    case FieldKind::Bool:
        if (!v.is_boolean()) Fail(ctx, "field \"" + n + "\" must be true or false");
        return v.get<bool>();
    case FieldKind::Int:
        // A number written as 3.0 is refused here, while a Float field takes both 3 and 3.0.
        if (!v.is_number_integer()) Fail(ctx, "field \"" + n + "\" must be an integer");
        return v.get<int64_t>();
    case FieldKind::Float:
        if (!v.is_number()) Fail(ctx, "field \"" + n + "\" must be a number");
        return v.get<double>();
    case FieldKind::String:
        if (!v.is_string()) Fail(ctx, "field \"" + n + "\" must be a string");
        return v.get<std::string>();
    case FieldKind::Vector2: {
        auto x = Numbers(ctx, v, 2, 2, n);
        return Vector2(x[0], x[1]);
    }
    case FieldKind::Vector3: {
        auto x = Numbers(ctx, v, 3, 3, n);
        return Vector3(x[0], x[1], x[2]);
    }
    case FieldKind::Vector4: {
        auto x = Numbers(ctx, v, 4, 4, n);
        return Vector4(x[0], x[1], x[2], x[3]);
    }
    case FieldKind::Color: {
        auto x = Numbers(ctx, v, 3, 4, n);
        // Three numbers give an opaque colour: [1, 0, 0] becomes (1, 0, 0, 1).
        return Color(x[0], x[1], x[2], x.size() == 4 ? x[3] : 1.0f);
    }
    case FieldKind::Rect: {
        auto x = Numbers(ctx, v, 4, 4, n);
        return Rect(x[0], x[1], x[2], x[3]);
    }
    case FieldKind::Object:
        if (v.is_null()) return WeakRef<GameObject>();
        return WeakRef<GameObject>(&FindObject(ctx, Member(v, "object"), n));
    case FieldKind::Component:
        if (v.is_null()) return WeakRef<Component>();
        return WeakRef<Component>(
            FindComponent(ctx, FindObject(ctx, Member(v, "object"), n), Member(v, "component"), &f, n));
    case FieldKind::Asset: {
        if (v.is_null()) return AssetRef<Asset>();
        std::optional<TemplateAssetKey> key;
        try {
            key = TemplateDocument::AssetKeyOf(v);
        } catch (const TemplateError& e) {
            Fail(ctx, "field \"" + n + "\": " + e.what());
        }
        if (!key) Fail(ctx, "field \"" + n + "\" must be an asset reference");
        // Asked of the key, not the loaded asset, so a reference of the wrong type fails even when
        // its asset was not found.
        if (!f.anyAsset && key->type != f.assetType)
            Fail(ctx,
                 "field \"" + n + "\" takes a " + AssetTypeName(f.assetType) + ", not a " + AssetTypeName(key->type));
        // An asset that could not be resolved has an index too, and its empty reference is copied
        // into the field; the constructor has already logged it.
        auto it = ctx.keys.find(*key);
        return it == ctx.keys.end() ? AssetRef<Asset>() : ctx.assets[it->second];
    }
    case FieldKind::Event: {
        if (!v.is_array()) Fail(ctx, "field \"" + n + "\" must be a list of bindings");
        std::vector<EventBinding> bindings;
        for (const json& b : v) {
            // No field is passed, so only the named type narrows the choice; a binding without
            // "component" takes the object's first one.
            Component* target =
                FindComponent(ctx, FindObject(ctx, Member(b, "object"), n), Member(b, "component"), nullptr, n);
            const json& method = Member(b, "method");
            if (!method.is_string()) Fail(ctx, "field \"" + n + "\": a binding needs a \"method\"");
            // The method is looked up on the type of the component actually found, so a misspelt
            // name stops the build and does not wait for the event to fire.
            const ComponentTypeInfo* info = ComponentRegistry::Instance().FindFor(*target);
            if (!info || !info->FindMethod(method.get<std::string>()))
                Fail(ctx, "field \"" + n + "\" binds unknown method " + BoundedJson::Quote(method.get<std::string>()));
            bindings.push_back({WeakRef<Component>(target), method.get<std::string>()});
        }
        return bindings;
    }
    }
    Fail(ctx, "field \"" + n + "\" has an unknown kind");
}

// Every type and field must be known before anything is built.
void CheckTypesAndFields(const TemplateDocument& doc, const std::string& source) {
    ComponentRegistry& registry = ComponentRegistry::Instance();
    for (const TemplateObject& o : doc.objects)
        for (const TemplateComponent& c : o.components) {
            const ComponentTypeInfo* info = registry.Find(c.type);
            if (!info) throw TemplateError(source + ": unknown component type " + BoundedJson::Quote(c.type));
            if (!info->create)
                throw TemplateError(source + ": component type " + BoundedJson::Quote(c.type) +
                                    " cannot be made from a template");
            for (auto& [name, value] : c.fields)
                if (!info->FindField(name))
                    throw TemplateError(source + ": component type " + BoundedJson::Quote(c.type) + " has no field " +
                                        BoundedJson::Quote(name));
        }
}

// Uses the type's own instance test, so whatever that test accepts counts as present.
bool HasComponentOf(const GameObject& object, const ComponentTypeInfo& type) {
    for (auto& c : object.Components())
        if (type.isInstance(*c)) return true;
    return false;
}

} // namespace

// A prototype is cloned as it stands now, so changes made to it since the template was created
// show in the copy. For a document the name check must come before Build, which relies on it.
GameObject& ObjectTemplate::Instantiate(GameObject* parent) const {
    if (!m_Document) {
        GameObject* prototype = m_Prototype.Get();
        if (!prototype) throw MissingReferenceError("the prototype of template \"" + Name() + "\" is gone");
        return prototype->Clone(parent);
    }
    CheckTypesAndFields(*m_Document, m_Source);
    return Build(parent);
}

GameObject& ObjectTemplate::Build(GameObject* parent) const {
    const TemplateDocument& doc = *m_Document;
    ComponentRegistry& registry = ComponentRegistry::Instance();
    // A document made in code has not been through Parse: check its shape here too.
    if (doc.objects.empty()) throw TemplateError(m_Source + ": a template has at least its root object");
    for (size_t i = 0; i < doc.objects.size(); ++i) {
        int p = doc.objects[i].parent;
        // The first object must have -1 and object i an index from 0 to i - 1: object 2 may name 0
        // or 1, not itself. This rules out cycles and a second root, and means a parent already
        // exists when its child is created.
        if (i == 0 ? p != -1 : (p < 0 || static_cast<size_t>(p) >= i))
            throw TemplateError(m_Source + ": object " + std::to_string(i) +
                                " must name an earlier object as its parent");
    }
    std::vector<GameObject*> objects;
    for (const TemplateObject& o : doc.objects) {
        // Only the root has a negative parent, so it alone is attached to the object the caller
        // passed, which may be null.
        GameObject* p = o.parent < 0 ? parent : objects[static_cast<size_t>(o.parent)];
        GameObject& g = GameObject::Create(o.name, p);
        g.SetActive(o.active);
        g.GetTransform().SetLocalPosition(o.position);
        g.GetTransform().SetLocalEulerAngles(o.rotation);
        g.GetTransform().SetLocalScale(o.scale);
        objects.push_back(&g);
    }
    std::map<TemplateAssetKey, size_t> keys;
    // emplace keeps the first index if a key occurs twice.
    for (size_t i = 0; i < m_Keys.size(); ++i) keys.emplace(m_Keys[i], i);
    BuildContext ctx{m_Source, objects.front(), keys, m_Assets, {}};
    // Starts at 1 because the root is nobody's child within the template. emplace ignores a later
    // sibling of the same name, which keeps the first one as the winner.
    for (size_t i = 1; i < objects.size(); ++i)
        ctx.children[objects[static_cast<size_t>(doc.objects[i].parent)]].emplace(objects[i]->Name(), objects[i]);
    // created lists the new components in the order they will be woken, automatic ones included.
    // filled pairs a document entry with the component it describes, so an automatic component
    // without an entry keeps its initial values.
    std::vector<Component*> created;
    std::vector<std::pair<const TemplateComponent*, Component*>> filled;
    try {
        for (size_t i = 0; i < doc.objects.size(); ++i) {
            GameObject& g = *objects[i];
            // Kept per object, since a required component is added to the same object as the one
            // that needs it.
            std::vector<Component*> autoAdded;
            for (const TemplateComponent& tc : doc.objects[i].components) {
                const ComponentTypeInfo* info = registry.Find(tc.type);
                // A component that an earlier one required is the one this entry fills.
                Component* component = nullptr;
                // If A requires B and the document lists A then B, adding A also adds B, and the
                // entry for B fills that one. It is then struck off the list, so a second B entry
                // makes a new component.
                for (auto it = autoAdded.begin(); it != autoAdded.end(); ++it)
                    if (registry.FindFor(**it) == info) {
                        component = *it;
                        autoAdded.erase(it);
                        break;
                    }
                if (!component) {
                    std::vector<const ComponentTypeInfo*> required;
                    try {
                        // The registry reports trouble with requirements as a FieldError; it is
                        // turned into a TemplateError that names the source.
                        required = registry.RequiredTypes(*info);
                    } catch (const FieldError& e) {
                        Fail(ctx, e.what());
                    }
                    for (const ComponentTypeInfo* req : required) {
                        // A requirement already met, by an earlier entry or an earlier automatic
                        // addition, is not added twice. A type that cannot be created is passed
                        // over without an error.
                        if (HasComponentOf(g, *req) || !req->create) continue;
                        // Required components go in before the one that needs them, so they also
                        // come first in the wake order. They stay asleep because their fields are
                        // still unset.
                        Component& added = g.AddComponentAsleep(req->create());
                        created.push_back(&added);
                        autoAdded.push_back(&added);
                    }
                    component = &g.AddComponentAsleep(info->create());
                    created.push_back(component);
                }
                filled.emplace_back(&tc, component);
            }
        }
        // A separate pass, begun when the whole tree has its components: a field on the first
        // object can point at a component of the last.
        for (auto& [tc, component] : filled) {
            const ComponentTypeInfo* info = registry.Find(tc->type);
            for (auto& [name, value] : tc->fields) {
                const FieldInfo* f = info->FindField(name);
                try {
                    // Convert checks the JSON form; the setter may still refuse the converted
                    // value with a FieldError, which is reported with the component's type.
                    f->set(*component, Convert(ctx, *f, value));
                } catch (const FieldError& e) {
                    Fail(ctx, "component " + BoundedJson::Quote(tc->type) + ": " + e.what());
                }
            }
        }
    } catch (...) {
        // The root is made inactive before it is destroyed, and its new components have not been
        // woken. The original exception is rethrown, so the caller gets the reason and no
        // half-built object.
        objects.front()->SetActive(false);
        GameObject::Destroy(objects.front());
        throw;
    }
    // Left until the fields are set, so a waking component finds its own values and those of the
    // others in place.
    GameObject::WakeComponents(created);
    return *objects.front();
}

} // namespace engine
