#include "Core/ui/CoreUiComponentTypes.h"

#include "Core/ui/ButtonDragComponent.h"
#include "Core/ui/TextVerticalGradientTwoColor.h"
#include "engine/ui/UIComponentTypes.h"

void RegisterCoreUiComponentTypes() {
    // ButtonDragComponent inherits the engine's Button.
    engine::RegisterUIComponentTypes();
    TextVerticalGradientTwoColor::RegisterType();
    ButtonDragComponent::RegisterType();
}

namespace {
// The launcher links this module whole, so the types are known before any template is read.
[[maybe_unused]] const bool g_Registered = (RegisterCoreUiComponentTypes(), true);
} // namespace
