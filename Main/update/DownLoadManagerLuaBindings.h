// The update orchestrator as an interpreted game-logic module sees it: the sub-game file sync
// "DownLoadManager.Instance:DownLoadGameFiles(listName, onComplete)" (also reachable as
// "DownLoadManager.DownLoadGameFiles"). The completion callback runs once the list's files are
// current; an error inside it is logged with its Lua trace and goes no further. A call while the
// orchestrator is gone fails with an error naming it.
// Thread rule: main thread only. Lifetime: Register() adds a binder applied to every interpreter.
#pragma once

class DownLoadManagerLuaBindings {
public:
    static void Register();
};
