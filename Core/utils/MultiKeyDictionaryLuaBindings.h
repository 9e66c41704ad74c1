// The two-key table as an interpreted game-logic module sees it: MultiKeyDictionary.new() makes a
// table whose missing first key reads as a new empty inner table (stored at once, as the native
// indexer does), and MultiKeyDictionary.ContainsKey(t, key1, key2) looks without making one. Every
// table operation of the language works on it, as the native form keeps its base table's; a nil
// first key is refused, as a null one is natively. Written in Lua: nothing crosses to the host.
// Thread rule: main thread only. Lifetime: Register() adds a binder applied to every interpreter.
#pragma once

class MultiKeyDictionaryLuaBindings {
public:
    static void Register();
};
