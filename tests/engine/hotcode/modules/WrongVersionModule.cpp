// A module that claims a newer interface than the launcher's; it must never get to register.
#include "engine/hotcode/HotModuleApi.h"

extern "C" void mirto_test_hotcode_probe(const char* event);

MIRTO_HOTCODE_EXPORT int mirto_hotcode_interface_version() { return MIRTO_HOTCODE_INTERFACE_VERSION + 41; }

MIRTO_HOTCODE_EXPORT void mirto_hotcode_register(engine::HotRegistry&) {
    mirto_test_hotcode_probe("wrong-version registered");
}
