#include "Core/utils/UtilsCloneLuaBindings.h"

#include "engine/hotcode/LuaBindings.h"

namespace {

constexpr const char* CLONE = R"lua(
local type, next, rawset, getmetatable, setmetatable, error, select = type, next, rawset, getmetatable, setmetatable,
    error, select

-- True for a table (to copy); other values stay as they are, unless they cannot be copied at all.
local function Check(value)
    local kind = type(value)
    if kind == "function" or kind == "userdata" or kind == "thread" then
        error("Utils.Clone: a " .. kind .. " cannot be copied", 3)
    end
    return kind == "table"
end

return function(...)
    if select("#", ...) == 0 then error("Utils.Clone: argument 1 is missing", 2) end
    local value = ...
    if not Check(value) then return value end
    local copies = { [value] = {} }
    local pending, count = { value }, 1
    while count > 0 do
        local source = pending[count]
        pending[count] = nil
        count = count - 1
        local copy = copies[source]
        for key, item in next, source do
            if Check(key) then
                local made = copies[key]
                if made == nil then
                    made = {}
                    copies[key] = made
                    count = count + 1
                    pending[count] = key
                end
                key = made
            end
            if Check(item) then
                local made = copies[item]
                if made == nil then
                    made = {}
                    copies[item] = made
                    count = count + 1
                    pending[count] = item
                end
                item = made
            end
            rawset(copy, key, item)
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
