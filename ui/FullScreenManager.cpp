/*
 * Registers the component and its one callable method under the names that scenes use.
 */
#include "ui/FullScreenManager.h"

#include "engine/assets/ComponentRegistry.h"

void FullScreenManager::RegisterType() {
    engine::ComponentRegistry::Instance()
        .Register<FullScreenManager>("FullScreenManager")
        .Method("SetFullScreenAndOrientation", &FullScreenManager::SetFullScreenAndOrientation);
}
