// The loading view's object template "LoadView": a progress slider "Slider" running from 0 to 1
// and the percentage text "txt_proress". The host program registers it before the boot
// component's first frame; the boot component instantiates it under its canvas.
// Thread rule: main thread only. Lifetime: the template lives in the engine's built-in resources.
#pragma once

namespace engine {
class Engine;
class GameObject;
} // namespace engine

class LoadView {
public:
    static constexpr const char* TEMPLATE_NAME = "LoadView";
    static constexpr const char* SLIDER = "Slider";
    static constexpr const char* PERCENT_TEXT = "txt_proress";

    // Registers (or replaces) the template in engine's built-in resources and returns it.
    static engine::GameObject& RegisterTemplate(engine::Engine& engine);
};
