// The sample game logic's tour of the asset services: the registry in bundle mode, the hall
// template instantiated, the grey material twice (the second from the cache), a sprite, a texture
// and a remote image from the content server, each result logged as "HotFix: asset ...".
// Thread rule: main thread. Lifetime: the objects it makes live in the scene for the run.
#pragma once

namespace HotFix::Script {

class AssetDemo {
public:
    static void Run();
};

} // namespace HotFix::Script
