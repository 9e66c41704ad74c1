// Game-logic stand-ins for the boot tests, one source built in several shapes:
//   (default)               "HotFix.Script.StartUp" with a constructor and a static Start
//   BOOT_MODULE_NO_STARTUP  the start-up class is missing
//   BOOT_MODULE_NO_START    the start-up class has no static Start
//   BOOT_MODULE_NEWER_API   built against a newer module interface than the launcher's
// Each step reports to a probe that main_tests exports, with what the hub held at that moment.
#include "Core/utils/Utils.h"
#include "engine/hotcode/HotModuleApi.h"

#include <string>

extern "C" void mirto_boot_test_probe(const char* event);

namespace {

std::string Flag(const char* name, bool set) { return std::string(" ") + name + "=" + (set ? "1" : "0"); }

std::string HubState() {
    return Flag("Reflect", Utils::Reflect.IsSet()) +
           Flag("DownLoadGameFiles", static_cast<bool>(Utils::DownLoadGameFiles)) +
           Flag("OnDownLoadGameFiles", static_cast<bool>(Utils::OnDownLoadGameFiles)) +
           Flag("MainBehaviour", static_cast<bool>(Utils::MainBehaviour));
}

} // namespace

namespace HotFix::Script {

class StartUp {
public:
    StartUp() { mirto_boot_test_probe(("StartUp()" + HubState()).c_str()); }
    static void Start() { mirto_boot_test_probe("StartUp.Start"); }
};

class Other {};

} // namespace HotFix::Script

#ifdef BOOT_MODULE_NEWER_API
MIRTO_HOTCODE_EXPORT int mirto_hotcode_interface_version() { return MIRTO_HOTCODE_INTERFACE_VERSION + 1; }
MIRTO_HOTCODE_EXPORT void mirto_hotcode_register(engine::HotRegistry& registry)
#else
MIRTO_HOTCODE_MODULE(registry)
#endif
{
    registry.Class<HotFix::Script::Other>("HotFix.Script.Other");
#if defined(BOOT_MODULE_NO_START)
    registry.Class<HotFix::Script::StartUp>("HotFix.Script.StartUp");
#elif !defined(BOOT_MODULE_NO_STARTUP)
    registry.Class<HotFix::Script::StartUp>("HotFix.Script.StartUp").Static("Start", &HotFix::Script::StartUp::Start);
#endif
}
