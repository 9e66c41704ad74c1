/*
 * Holds the current host in one non-owning pointer, null until MakeCurrent first sets it;
 * replacing it destroys nothing.
 */
#include "engine/scene/SceneHost.h"

namespace engine {

namespace {
SceneHost* g_CurrentScene = nullptr;
} // namespace

SceneHost* SceneHost::Current() { return g_CurrentScene; }

SceneHost* SceneHost::MakeCurrent(SceneHost* host) {
    SceneHost* previous = g_CurrentScene;
    g_CurrentScene = host;
    return previous;
}

} // namespace engine
