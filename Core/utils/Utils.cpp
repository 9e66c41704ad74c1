/*
 * Forwards file hashing to the engine and puts the hub's static state back to its start values.
 */
#include "Core/utils/Utils.h"

#include "engine/core/Md5.h"

std::string Utils::md5file(const std::string& file) { return engine::Md5File(file); }

void Utils::Reset() {
    IsUpdate = false;
    MainBehaviour = nullptr;
    delayCor = {};
    unityBehaviour = nullptr;
    Reflect.Clear();
    OnUpdate = nullptr;
    OnFixUpdate = nullptr;
    OnViewUpdate = nullptr;
    DownLoadGameFiles = nullptr;
    OnDownLoadGameFiles = nullptr;
    OnApplicationPauseCallBack = nullptr;
    version.reset();
    // The detach callbacks are dropped here without being run.
    mUnRegisterEventActions.clear();
    mServerCardValueSprite.clear();
}
