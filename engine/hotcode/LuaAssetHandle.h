// An asset as a script holds it: a host-object handle over a counted weak asset handle, so it
// reads as absent once the asset is destroyed (a thorough bundle unload) and, while it lives,
// counts as a holder as any component's reference does. Every handle offers "name" and "type";
// textures and sprites "width" and "height"; text assets "text". Nothing is assignable.
// Thread rule: main thread only. Lifetime: a value shared by the script's handles.
#pragma once

#include "engine/assets/AssetRef.h"
#include "engine/hotcode/LuaRuntime.h"

#include <memory>
#include <string>
#include <vector>

namespace engine {

class LuaAssetHandle final : public LuaHostObject {
public:
    // nil for an empty handle.
    static LuaValue Make(const AssetRef<Asset>& asset);
    // An array of handles, empty ones left out.
    template <class T>
    static LuaValue MakeArray(const std::vector<AssetRef<T>>& assets) {
        auto table = std::make_shared<LuaTable>();
        for (const AssetRef<T>& asset : assets) {
            if (asset) table->items.push_back(Make(AssetRef<Asset>(asset)));
        }
        return LuaTablePtr(table);
    }
    // The asset a script passed back: empty for nil, a gone asset or another kind of handle.
    static AssetRef<Asset> From(const LuaValue& value);

    explicit LuaAssetHandle(AssetRef<Asset> asset);

    std::string TypeName() const override;
    const void* Identity() const override { return m_Asset.Get(); }
    // Assets are the content's, loaded and kept by the registry whoever asks: nothing of the script's.
    LuaFootprint Footprint() const override { return {}; }
    bool HasMethod(const std::string&) const override { return false; }
    LuaMembers Members() const override;
    LuaValues Call(const std::string& method, const LuaValues& args) override;
    LuaValue Get(const std::string& name) const override;
    void Set(const std::string& name, const LuaValue& value) override;

private:
    AssetRef<Asset> m_Asset;
    // Kept, so a gone asset's handle still says what it was.
    std::string m_TypeName;
};

} // namespace engine
