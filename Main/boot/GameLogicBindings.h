// Every binding the launcher gives interpreted game logic, registered in one step: what the boot
// component installs before the module loads, and what the checks against the binding table
// (engine/hotcode/LuaApi) hold the runtime to.
// Thread rule: main thread only. Lifetime: RegisterAll() adds binders applied to every interpreter.
#pragma once

class GameLogicBindings {
public:
    static void RegisterAll();
};
