#include "Core/ui/CoreUiComponentTypes.h"

#include "Core/ui/ButtonDragComponent.h"
#include "Core/ui/TextVerticalGradientTwoColor.h"

void RegisterCoreUiComponentTypes() {
    TextVerticalGradientTwoColor::RegisterType();
    ButtonDragComponent::RegisterType();
}

namespace {
// The launcher links this module whole, so the types are known before any template is read.
[[maybe_unused]] const bool g_Registered = (RegisterCoreUiComponentTypes(), true);
} // namespace
