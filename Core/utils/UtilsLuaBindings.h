// The utility hub as an interpreted game-logic module sees it: the table "Utils" with the hooks
// it fills (OnUpdate, OnFixUpdate, OnViewUpdate, OnApplicationPauseCallBack), the services it
// calls (DownLoadGameFiles, OnDownLoadGameFiles, md5file), the update switch, the routines' host
// (MainBehaviour), and "Log". A script error inside a hook is logged with its Lua trace and ends
// that call only.
// Thread rule: main thread only. Lifetime: Register() adds a binder applied to every interpreter.
#pragma once

class UtilsLuaBindings {
public:
    static void Register();
};
