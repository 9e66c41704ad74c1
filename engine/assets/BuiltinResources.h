// The built-in resources lookup: named object templates that the host program registers and
// that code instantiates by name. A template is an object tree kept under a hidden, inactive
// root, so its components never run; Instantiate copies the whole tree.
// Thread rule: main thread only. Lifetime: a service of the Engine; templates die with it.
#pragma once

#include "engine/core/FrameService.h"
#include "engine/scene/GameObject.h"

#include <map>
#include <string>

namespace engine {

class Engine;

class BuiltinResources final : public FrameService {
public:
    explicit BuiltinResources(Engine& engine) : m_Engine(engine) {}
    void OnFrame() override {}

    // Creates an empty template named name for the caller to fill (children, components).
    GameObject& CreateTemplate(const std::string& name);
    // The template of that name, or null.
    GameObject* Load(const std::string& name);
    // A live copy of the template, under parent (null: scene root). Throws when unknown.
    GameObject& Instantiate(const std::string& name, GameObject* parent);

    // Facade over the current engine's lookup.
    static GameObject* LoadTemplate(const std::string& name);

private:
    GameObject& Root();
    Engine& m_Engine;
    WeakRef<GameObject> m_Root;
    std::map<std::string, WeakRef<GameObject>> m_Templates;
};

} // namespace engine
