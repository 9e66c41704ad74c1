// The built-in resources: the "Resources" folder of the application folder, laid out like a bundle
// source and looked up by path without endings and by type, plus what the host registers in code
// (template trees such as the loading view, any asset); shaders also by shader name.
// Thread rule: main thread only. Lifetime: a service of the Engine; its assets die with it.
#pragma once

#include "engine/assets/AssetOperation.h"
#include "engine/assets/AssetRef.h"
#include "engine/assets/AssetStore.h"
#include "engine/runtime/FrameService.h"
#include "engine/scene/GameObject.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace engine {

class Engine;
class Shader;

// Files are read on first look-up and kept until UnloadUnusedAssets finds nothing holding them;
// paths with "..", absolute paths and files above a size limit are refused, and a file that cannot
// be read or parsed gives empty and an error naming it. Code templates are trees under a hidden,
// inactive root, so their components never run; Instantiate copies the whole tree.
class BuiltinResources final : public FrameService, private AssetOwner {
public:
    static constexpr uint64_t MAX_FILE_BYTES = 256ull << 20;

    explicit BuiltinResources(Engine& engine);
    ~BuiltinResources() override;
    void OnFrame() override {}

    // --- code registration ---
    // Creates an empty template named name for the caller to fill (children, components); it is
    // also the ObjectTemplate asset at the path name.
    GameObject& CreateTemplate(const std::string& name);
    // The template tree of that name, or null.
    GameObject* Load(const std::string& name);
    // A live copy of the template (a code tree or a Resources template), under parent (null: scene
    // root). Throws when there is none.
    GameObject& Instantiate(const std::string& name, GameObject* parent);
    // Registers (or replaces) an asset at path ("UI/Default" for a shader, say); returns it.
    Asset& RegisterAsset(const std::string& path, std::unique_ptr<Asset> asset);

    // --- look-up ---
    // The "Resources" folder; default: Application::DataPath() + "/Resources".
    void SetResourcesFolder(std::string folder) { m_Folder = std::move(folder); }
    std::string ResourcesFolder() const;
    // The asset at path of that type (any type when nullopt), or empty.
    AssetRef<Asset> LoadAsset(std::string_view path, std::optional<AssetType> type = std::nullopt);
    template <class T>
    AssetRef<T> LoadAsset(std::string_view path) {
        return AssetCast<T>(LoadAsset(path, T::TYPE));
    }
    // A shader by its shader name: registered ones, then the Resources folder's .shader files.
    AssetRef<Shader> FindShader(std::string_view shaderName);

    // Frees, in a later frame, every asset nothing holds (here, in open bundles and those left by
    // bundles unloaded without destroying their objects). Started and not awaited, or awaited.
    std::shared_ptr<AssetOperation> UnloadUnusedAssets();

    // Facades over the current engine's resources (null / empty without an engine).
    static GameObject* LoadTemplate(const std::string& name);
    static Shader* FindShaderByName(std::string_view shaderName);

private:
    GameObject& Root();
    std::unique_ptr<Asset> ReadFromFolder(const std::string& path, AssetType type);
    size_t FreeUnusedAssets() override;

    Engine& m_Engine;
    WeakRef<GameObject> m_Root;
    std::map<std::string, WeakRef<GameObject>> m_Templates;
    std::string m_Folder;
    // Registered in code (never freed) and read from the folder (freed when unused), by
    // (path, type).
    std::map<std::pair<std::string, int>, std::unique_ptr<Asset>> m_Registered;
    std::map<std::pair<std::string, int>, std::unique_ptr<Asset>> m_FromFolder;
    std::map<std::string, std::string, std::less<>> m_ShaderPaths; // shader name -> path, once scanned
    bool m_ShadersScanned = false;
};

} // namespace engine
