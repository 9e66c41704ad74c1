// Base of every asset: a named object of one asset type that knows the bundle it was loaded
// from (absent for built-in and code-made assets, and once that bundle is gone). AssetRef
// handles count as holders, which is how UnloadUnusedAssets tells what nothing holds.
// Thread rule: main thread only. Lifetime: owned by its bundle, the built-in resources, the
// orphan store (AssetStore) or the code that made it; handles read as absent once it is destroyed.
#pragma once

#include "engine/assets/AssetType.h"
#include "engine/scene/Object.h"

#include <cstddef>
#include <string>

namespace engine {

class AssetBundle;
template <class T>
class AssetRef;

class Asset : public Object {
public:
    Asset(AssetType type, std::string name) : m_Type(type), m_Name(std::move(name)) {}
    // A copy is a new asset of the same name and content that belongs to no bundle.
    Asset(const Asset& other) : Object(other), m_Type(other.m_Type), m_Name(other.m_Name) {}
    ~Asset() override = default;

    AssetType Type() const { return m_Type; }
    const std::string& Name() const { return m_Name; }
    void SetName(std::string name) { m_Name = std::move(name); }

    // The bundle this asset was loaded from; null for others and once the bundle is unloaded.
    AssetBundle* Bundle() const { return m_Bundle.Get(); }
    void SetBundle(AssetBundle* bundle);

    // How many AssetRef handles hold this asset now.
    int HolderCount() const { return m_Holders; }
    // Approximate memory of the asset's own data, in bytes.
    virtual size_t ByteSize() const { return 0; }

private:
    template <class T>
    friend class AssetRef;
    void AddHolder() { ++m_Holders; }
    void RemoveHolder() { --m_Holders; }

    AssetType m_Type;
    std::string m_Name;
    WeakRef<AssetBundle> m_Bundle;
    int m_Holders = 0;
};

} // namespace engine
