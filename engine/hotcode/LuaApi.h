// The one table of what interpreted game logic may call: every binding (its name as a script
// writes it, arguments, result, the native operation it calls), every kind of handle and its
// members, and the native operations deliberately left without a binding, each with its reason.
// The checks hold both sides to it (the runtime's bindings, the native kit's public operations),
// and mirto-pack lua-api writes the reference and the editor definitions from it.
// Thread rule: any; the table is built once and never changes. Lifetime: static.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace engine {

enum class LuaApiKind {
    // A table reached by name ("Utils", "ResourceManager.Instance").
    Table,
    // Called with a dot: Utils.SetString(key, value).
    Function,
    // Called with a colon on its table (a dot works too): ResourceManager.Instance:LoadPrefab(...).
    Method,
    // A method that yields the calling routine until its engine task ends: only inside a routine.
    Waiting,
    // Read and assigned: Utils.OnUpdate = function(dt) ... end.
    Property,
    // Read only: Utils.version.
    ReadOnly,
    // A kind of handle ("GameObject"); its base kind, if any, in `result` ("Texture": "Asset").
    Class,
    // Called on a handle: label:SetActive(false).
    HandleMethod,
    // Read on a handle: label.name (assignable where the summary says so).
    HandleField,
};

struct LuaApiParam {
    const char* name;
    // In the language server's notation: "string", "integer", "number", "boolean", "function",
    // "table", "any", "string[]", "GameObject", "fun(dt: number)", ... A trailing "?" marks an
    // argument that may be left out (or nil). The name "..." takes any number of values.
    const char* type;
};

struct LuaApiEntry {
    // "Utils.SetString", "ResourceManager.Instance:LoadPrefab", "GameObject:SetActive",
    // "GameObject.name": a colon before a method, a dot before a function or a field.
    const char* name;
    LuaApiKind kind;
    std::vector<LuaApiParam> params;
    // The result's type(s) in the language server's notation, comma-separated for several;
    // empty for none. For a Class, its base kind.
    const char* result;
    // The native operations the binding calls, as the kit's headers name them
    // ("Utils::SetString", "engine::GameObject::SetActive").
    std::vector<const char*> natives;
    const char* summary;
};

struct LuaApiOmission {
    // "Utils::Reset"; "Class::*" leaves out every operation of the class.
    const char* native;
    const char* reason;
};

class LuaApi {
public:
    static const std::vector<LuaApiEntry>& Entries();
    static const std::vector<LuaApiOmission>& Omissions();
    // Where the native kit's operations for game logic are declared (headers or folders, relative
    // to the kit's include root): every public operation of every class declared there has a
    // binding or an omission.
    static const std::vector<const char*>& NativeScope();
    // The entry of that name, or null.
    static const LuaApiEntry* Find(std::string_view name);
    // The global tables the bindings hang on ("Utils", "Log", ...), in table order.
    static std::vector<std::string> Globals();
};

} // namespace engine
