// Writes a scene tree as text, so that a frame's layout can be read without a renderer
// (mirto-ui-dump, and the launcher beside its screenshot).
// Thread rule: main thread. Lifetime: stateless.
#pragma once

#include <ostream>

namespace engine {

class GameObject;

class UiDump {
public:
    enum class Detail { Layout, Meshes };
    // One line per object (indented by depth) with its components, and its rectangle's world
    // corners for a UI object, else its world position and, under the main camera, the screen point
    // it shows at; with Meshes, each widget's mesh as a table of vertices (position, colour, uv0)
    // followed by its triangle indices. The tree is walked with a stack of its own, never
    // recursively.
    static void Write(std::ostream& out, const GameObject& root, Detail detail = Detail::Meshes);
};

} // namespace engine
