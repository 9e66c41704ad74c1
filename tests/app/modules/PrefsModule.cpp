// A native game-logic stand-in for the preference round trip with the interpreted form: its start
// logs what the interpreted form stored through the hub and stores values of its own for it.
#include "Core/utils/Utils.h"
#include "engine/core/Log.h"
#include "engine/hotcode/HotModuleApi.h"

#include <string>

namespace HotFix::Script {

class StartUp {
public:
    static void Start() {
        engine::Log::Info("prefs native read: " + Utils::GetString("lua.string").value_or("<none>") + " " +
                          std::to_string(Utils::GetInt("lua.int", -1)) + " " +
                          std::to_string(Utils::GetFloat("lua.float", -1.0f)) + " " +
                          (Utils::HasKey("lua.deleted") ? "kept" : "gone") + " " +
                          (Utils::HasKey("native.deleted") ? "mine kept" : "mine absent"));
        Utils::SetString("native.string", "dealt natively");
        Utils::SetInt("native.int", -7);
        Utils::SetFloat("native.float", 0.25f);
        Utils::SetString("native.deleted", "for the interpreted form to delete");
    }
};

} // namespace HotFix::Script

MIRTO_HOTCODE_MODULE(registry) {
    registry.Class<HotFix::Script::StartUp>("HotFix.Script.StartUp").Static("Start", &HotFix::Script::StartUp::Start);
}
