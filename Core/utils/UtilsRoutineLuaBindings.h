// Routines for an interpreted game-logic module: "Utils.StartCoroutine(fn, ...)" runs fn as a Lua
// coroutine driven by an engine routine on the hub's host. The coroutine yields nothing to wait one
// frame, or a number of seconds of game time; returning ends it, and so does
// "Utils.StopCoroutine(id or name)" or "Utils.StopAllCoroutine()". A Lua error ends that routine
// only, logged once with its Lua trace. "Utils.DelayToCall(seconds, fn)" is the hub's single
// delayed call (a new one replaces a waiting one).
// Thread rule: main thread only. Lifetime: Register() adds a binder applied to every interpreter.
#pragma once

class UtilsRoutineLuaBindings {
public:
    static void Register();
};
