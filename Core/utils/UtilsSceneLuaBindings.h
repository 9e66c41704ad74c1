// The utility hub's operations on scene objects as an interpreted game-logic module sees them, on
// "Utils": getConvertLocalPos, getTouchPositionForGameObject (vectors as three numbers),
// CloneObject, the two button operations, OnPlaySpine and the UnityBehaviour slot. Objects and
// components cross as the scene bindings' weak handles; a destroyed one is refused, naming the call.
// Thread rule: main thread only. Lifetime: Register() adds a binder applied to every interpreter.
#pragma once

class UtilsSceneLuaBindings {
public:
    static void Register();
};
