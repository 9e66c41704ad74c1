/*
 * Gathers the registration calls in one function and runs it while the module's static objects are
 * initialised. The comma expression discards the void result and yields true for the constant,
 * which exists for that side effect. A new component type needs its own call in the list to be
 * registered with the rest.
 */
#include "ui/UiComponentTypes.h"

#include "Core/ui/CoreUiComponentTypes.h"
#include "ui/CarouselUpdate.h"
#include "ui/EventSystemValue.h"
#include "ui/FullScreenManager.h"
#include "ui/MouseClick.h"
#include "ui/NewBehaviourScript.h"
#include "ui/OutlineEx.h"
#include "ui/Rotate.h"
#include "ui/Sample.h"
#include "ui/TextSpacing.h"
#include "ui/TextSpacingEx.h"

void RegisterUiComponentTypes() {
    RegisterCoreUiComponentTypes();
    TextSpacing::RegisterType();
    TextSpacingEx::RegisterType();
    CarouselUpdate::RegisterType();
    EventSystemValue::RegisterType();
    FullScreenManager::RegisterType();
    MouseClick::RegisterType();
    NewBehaviourScript::RegisterType();
    OutlineEx::RegisterType();
    Rotate::RegisterType();
    Sample::RegisterType();
}

namespace {
// The launcher links this module whole, so the types are known before any template is read.
[[maybe_unused]] const bool g_Registered = (RegisterUiComponentTypes(), true);
} // namespace
