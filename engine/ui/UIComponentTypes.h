// Registers the engine's UI, input and camera components with the component registry, so that
// object templates carry them by type name with their fields ("RectTransform", "Canvas", "Text",
// "Image", "Button", ...).
// Thread rule: main thread only. Lifetime: registrations last for the process.
#pragma once

namespace engine {

// Runs when the program starts (a program that links the UI toolkit keeps this unit: see
// engine/ui/CMakeLists.txt); a registration that builds on these types calls it first, since the
// order of start-up registrations is not defined. Calling it again changes nothing.
void RegisterUIComponentTypes();

} // namespace engine
