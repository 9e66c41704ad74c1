// Registers the engine's UI, input and camera components with the component registry, so that
// object templates carry them by type name with their fields ("RectTransform", "Canvas", "Text",
// "Image", "Button", ...). The registry calls it on its first use; calling it again changes nothing.
// Thread rule: main thread only. Lifetime: registrations last for the process.
#pragma once

namespace engine {

class ComponentRegistry;

void RegisterUIComponentTypes(ComponentRegistry& registry);

} // namespace engine
