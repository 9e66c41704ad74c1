#include "Core/utils/MultiKeyDictionaryLuaBindings.h"

#include "engine/hotcode/LuaBindings.h"

namespace {

// ContainsKey is a function of the class, not a method of the table: every name read on the
// table is a first key.
constexpr const char* NEW = R"lua(
local setmetatable, rawset, error = setmetatable, rawset, error
local meta = {
    __index = function(outer, key1)
        if key1 == nil then error("MultiKeyDictionary: a first key cannot be nil", 2) end
        local inner = {}
        rawset(outer, key1, inner)
        return inner
    end,
}
return function() return setmetatable({}, meta) end
)lua";

constexpr const char* CONTAINS_KEY = R"lua(
local type, rawget, error = type, rawget, error
return function(dictionary, key1, key2)
    if type(dictionary) ~= "table" then
        error("MultiKeyDictionary.ContainsKey: argument 1 must be a table", 2)
    end
    if key1 == nil then return false end
    local inner = rawget(dictionary, key1)
    return type(inner) == "table" and key2 ~= nil and rawget(inner, key2) ~= nil
end
)lua";

void Bind(engine::LuaRuntime& lua) {
    lua.SetScript("MultiKeyDictionary.new", NEW);
    lua.SetScript("MultiKeyDictionary.ContainsKey", CONTAINS_KEY);
}

} // namespace

void MultiKeyDictionaryLuaBindings::Register() { engine::LuaBindings::Add("multikeydictionary", Bind); }
