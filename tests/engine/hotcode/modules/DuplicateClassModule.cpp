// A module whose registration fails: it registers the same class twice.
#include "engine/hotcode/HotModuleApi.h"

struct Twice {};

MIRTO_HOTCODE_MODULE(registry) {
    registry.Class<Twice>("HotFix.Twice");
    registry.Class<Twice>("HotFix.Twice");
}
