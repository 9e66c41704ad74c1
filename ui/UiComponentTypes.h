// Registers the mesh effects and scene components of this module, and those of Core/ui, with the
// template registry, so that scenes and object templates can carry them. Loading the module
// registers them once; calling it again re-registers the same types.
// Thread rule: main thread only. Lifetime: process-wide registrations.
#pragma once

void RegisterUiComponentTypes();
