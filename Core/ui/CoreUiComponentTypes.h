// Registers the UI components of this module (the gradient effect and the scroll-aware button)
// with the template registry, so that scenes and object templates can carry them. Loading the
// module registers them once; calling it again re-registers the same types.
// Thread rule: main thread only. Lifetime: process-wide registrations.
#pragma once

void RegisterCoreUiComponentTypes();
