/*
 * Gathers the launcher's Lua binding classes into one call, so the boot code needs a single entry
 * point. GameManager::InstallHooks makes that call before LoadModule, behind a once-only flag, so
 * a repaired start does not register the binders twice.
 */
#include "Main/boot/GameLogicBindings.h"

#include "Core/assets/MaterialManagerLuaBindings.h"
#include "Core/assets/ResourceManagerLuaBindings.h"
#include "Core/utils/MultiKeyDictionaryLuaBindings.h"
#include "Core/utils/UtilsCloneLuaBindings.h"
#include "Core/utils/UtilsHelpersLuaBindings.h"
#include "Core/utils/UtilsLuaBindings.h"
#include "Core/utils/UtilsPrefsLuaBindings.h"
#include "Core/utils/UtilsRoutineLuaBindings.h"
#include "Core/utils/UtilsSceneLuaBindings.h"
#include "Core/webview/WebViewLuaBindings.h"
#include "Main/analytics/LoadingBuriedPointLuaBindings.h"
#include "Main/update/DownLoadManagerLuaBindings.h"
#include "engine/hotcode/SceneLuaBindings.h"

// A new binding class needs its Register() call here, or the boot step does not install it.
void GameLogicBindings::RegisterAll() {
    UtilsLuaBindings::Register();
    UtilsRoutineLuaBindings::Register();
    UtilsHelpersLuaBindings::Register();
    UtilsSceneLuaBindings::Register();
    UtilsPrefsLuaBindings::Register();
    UtilsCloneLuaBindings::Register();
    MultiKeyDictionaryLuaBindings::Register();
    engine::SceneLuaBindings::Register();
    WebViewLuaBindings::Register();
    LoadingBuriedPointLuaBindings::Register();
    ResourceManagerLuaBindings::Register();
    MaterialManagerLuaBindings::Register();
    DownLoadManagerLuaBindings::Register();
}
