// A game-logic module that brings its own component type: its start step registers the type and
// its fields with the launcher's registry, so templates can name it; Stop unregisters it.
#include "engine/assets/ComponentRegistry.h"
#include "engine/hotcode/HotModuleApi.h"

namespace HotFix::Script {

class ScoreBoard : public engine::Cloneable<ScoreBoard> {
public:
    int score = 0;
    std::string title;
    engine::WeakRef<engine::GameObject> panel;
    void Add(int points) { score += points; }
};

class StartUp {
public:
    static void Start() {
        engine::ComponentRegistry::Instance()
            .Register<ScoreBoard>("ScoreBoard")
            .Field("score", &ScoreBoard::score)
            .Field("title", &ScoreBoard::title)
            .Field("panel", &ScoreBoard::panel)
            .Method("Add", &ScoreBoard::Add);
    }
    static void Stop() { engine::ComponentRegistry::Instance().Unregister("ScoreBoard"); }
};

} // namespace HotFix::Script

MIRTO_HOTCODE_MODULE(registry) {
    registry.Class<HotFix::Script::StartUp>("HotFix.Script.StartUp")
        .Static("Start", &HotFix::Script::StartUp::Start)
        .Static("Stop", &HotFix::Script::StartUp::Stop);
}
