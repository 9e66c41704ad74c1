// The utility hub's deep copy as an interpreted game-logic module sees it: Utils.Clone(value), a
// copy of a table and of every table reachable from it, in which tables shared (or met again, a
// cycle) inside the value stay shared, and whose tables keep their metatables (a class's instance
// stays one). Functions, coroutines and host handles are refused, as the native form's serializer
// refuses what it cannot write. Written in Lua: the copy runs in the interpreter, under its
// instruction budget and memory cap, walking the value with a list of its own, never recursively.
// Thread rule: main thread only. Lifetime: Register() adds a binder applied to every interpreter.
#pragma once

class UtilsCloneLuaBindings {
public:
    static void Register();
};
