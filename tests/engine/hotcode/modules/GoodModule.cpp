// A well-formed hot-code module: the start-up class reports its constructor and its static Start
// to the probe that the test executable exports.
#include "engine/hotcode/HotModuleApi.h"

extern "C" void mirto_test_hotcode_probe(const char* event);

namespace HotFix::Script {

class StartUp {
public:
    StartUp() { mirto_test_hotcode_probe("StartUp()"); }
    ~StartUp() { mirto_test_hotcode_probe("~StartUp()"); }
    static void Start() { mirto_test_hotcode_probe("StartUp.Start"); }
};

class Helper {};

} // namespace HotFix::Script

MIRTO_HOTCODE_MODULE(registry) {
    registry.Class<HotFix::Script::StartUp>("HotFix.Script.StartUp").Static("Start", &HotFix::Script::StartUp::Start);
    registry.Class<HotFix::Script::Helper>("HotFix.Script.Helper");
}
