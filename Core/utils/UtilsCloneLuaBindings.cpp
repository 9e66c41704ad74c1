/*
 * Hands each interpreter a Lua chunk to install as Utils.Clone, through the binder that Register
 * adds. The chunk yields a function that makes an empty copy for the root table, then takes tables
 * off a pending list and fills their copies until the list is empty. The copying itself is done in
 * Lua, with no C++ call per value.
 */
#include "Core/utils/UtilsCloneLuaBindings.h"

#include "engine/hotcode/LuaBindings.h"

namespace {

// An entry goes into copies before that table's contents are walked, so for t.self = t the lookup
// finds the root's copy and copy.self is the copy itself. Using next and rawset keeps __pairs and
// __newindex out of the walk. A refused value raises before the return, so the caller gets no
// half-filled copy.
constexpr const char* CLONE = R"lua(
local type, next, rawset, getmetatable, setmetatable, error, select = type, next, rawset, getmetatable, setmetatable,
    error, select

-- True for a table (to copy); other values stay as they are, unless they cannot be copied at all.
-- level: where the caller of Utils.Clone stands, seen from here.
local function Check(value, level)
    local kind = type(value)
    if kind == "function" or kind == "userdata" or kind == "thread" then
        error("Utils.Clone: a " .. kind .. " cannot be copied", level)
    end
    return kind == "table"
end

return function(...)
    if select("#", ...) == 0 then error("Utils.Clone: argument 1 is missing", 2) end
    local value = ...
    if not Check(value, 3) then return value end
    local copies = { [value] = {} }
    local pending, count = { value }, 1
    -- The copy standing for a key or a value: a table is copied once (shared references and cycles
    -- stay so) and queued for its contents, so nesting is walked without recursion.
    local function CopyOf(v)
        if not Check(v, 4) then return v end
        local made = copies[v]
        if made == nil then
            made = {}
            copies[v] = made
            count = count + 1
            pending[count] = v
        end
        return made
    end
    while count > 0 do
        local source = pending[count]
        pending[count] = nil
        count = count - 1
        local copy = copies[source]
        for key, item in next, source do
            rawset(copy, CopyOf(key), CopyOf(item))
        end
        local meta = getmetatable(source)
        if type(meta) == "table" then setmetatable(copy, meta) end
    end
    return copies[value]
end
)lua";

void Bind(engine::LuaRuntime& lua) { lua.SetScript("Utils.Clone", CLONE); }

} // namespace

void UtilsCloneLuaBindings::Register() { engine::LuaBindings::Add("utils.clone", Bind); }
