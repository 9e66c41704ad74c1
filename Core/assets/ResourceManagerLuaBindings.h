// The asset services as an interpreted game-logic module sees them: "ResourceManager.Instance"
// with the registry's initialisation and bundle requests and every typed load, called with method
// syntax. Synchronous loads return the asset as a handle (nil for none) that reads as absent once
// the asset is unloaded; asynchronous ones yield the calling routine until their task completes,
// then return the same, or raise the task's error. The loads of every asset of a bundle take the
// asset type's name last ("sprite", "texture", "material", "shader", "audio", "text", "template").
// Bundle requests answer the registry's record (AssetBundleInfo: its count, whether it holds a
// bundle). "ResourceManager.IsLoadByBundle" is the mode; the variants and the asset path may be
// set, the bundle folder read. Thread rule: main thread only. Lifetime: Register() adds a binder
// applied to every interpreter.
#pragma once

class ResourceManagerLuaBindings {
public:
    static void Register();
};
