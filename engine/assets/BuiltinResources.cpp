#include "engine/assets/BuiltinResources.h"

#include "engine/core/Engine.h"

#include <stdexcept>

namespace engine {

GameObject& BuiltinResources::Root() {
    if (GameObject* r = m_Root.Get()) return *r;
    GameObject& r = GameObject::Create(m_Engine, "[builtin templates]");
    r.SetActive(false);
    m_Root = &r;
    return r;
}

GameObject& BuiltinResources::CreateTemplate(const std::string& name) {
    GameObject& t = GameObject::Create(m_Engine, name, &Root());
    m_Templates[name] = &t;
    return t;
}

GameObject* BuiltinResources::Load(const std::string& name) {
    auto it = m_Templates.find(name);
    return it == m_Templates.end() ? nullptr : it->second.Get();
}

GameObject& BuiltinResources::Instantiate(const std::string& name, GameObject* parent) {
    GameObject* t = Load(name);
    if (!t) throw std::runtime_error("no built-in template named \"" + name + "\"");
    return t->Clone(parent);
}

GameObject* BuiltinResources::LoadTemplate(const std::string& name) {
    Engine* e = Engine::Current();
    return e ? e->GetService<BuiltinResources>().Load(name) : nullptr;
}

} // namespace engine
