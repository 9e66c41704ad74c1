// The scene as an interpreted game-logic module sees it: "Scene.Create(name [, parent])",
// "Scene.Instantiate(template [, parent])" (a template handle from the asset loads),
// "Scene.Find(path)" (a root's name, then child names, "/"-separated), "Scene.Destroy(handle)"
// and "Scene.ComponentTypes()"; objects and components come back as weak handles
// (LuaSceneObject, LuaSceneComponent).
// Thread rule: main thread only. Lifetime: Register() adds a binder applied to every interpreter.
#pragma once

namespace engine {

class SceneLuaBindings {
public:
    static void Register();
};

} // namespace engine
