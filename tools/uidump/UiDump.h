// Writes a UI tree as text: one line per object (indented by depth) with its components and its
// rectangle's world corners, and for each widget its mesh as a table of vertices (position,
// colour, uv0) followed by its triangle indices. Lets a mesh be read without a renderer.
// Thread rule: main thread. Lifetime: stateless.
#pragma once

#include <ostream>

namespace engine {
class GameObject;
}

class UiDump {
public:
    static void Write(std::ostream& out, const engine::GameObject& root);
};
