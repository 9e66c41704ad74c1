// A counted weak handle to an asset: it reads as absent once the asset is destroyed (a thorough
// bundle unload, UnloadUnusedAssets), and while it holds a live asset that asset counts as used,
// so UnloadUnusedAssets keeps it. Components, materials and sprites hold their assets this way.
// Thread rule: main thread only. Lifetime: a value; copying adds a holder, destroying removes one.
#pragma once

#include "engine/assets/Asset.h"

#include <type_traits>
#include <utility>

namespace engine {

template <class T>
class AssetRef {
public:
    AssetRef() = default;
    AssetRef(std::nullptr_t) {}
    AssetRef(T* asset) : m_Ref(asset) { Hold(); }
    AssetRef(const AssetRef& o) : m_Ref(o.m_Ref) { Hold(); }
    AssetRef(AssetRef&& o) noexcept : m_Ref(std::exchange(o.m_Ref, WeakRef<T>())) {}
    template <class U>
    requires std::is_convertible_v<U*, T*> AssetRef(const AssetRef<U>& o) : AssetRef(static_cast<T*>(o.Get())) {}
    ~AssetRef() { Release(); }

    AssetRef& operator=(const AssetRef& o) {
        if (this != &o) {
            AssetRef copy(o);
            Swap(copy);
        }
        return *this;
    }
    AssetRef& operator=(AssetRef&& o) noexcept {
        if (this != &o) {
            Release();
            m_Ref = std::exchange(o.m_Ref, WeakRef<T>());
        }
        return *this;
    }

    T* Get() const { return m_Ref.Get(); }
    explicit operator bool() const { return Get() != nullptr; }
    T* operator->() const { return &m_Ref.Require(); }
    T& operator*() const { return m_Ref.Require(); }
    T& Require() const { return m_Ref.Require(); }
    void Reset() {
        Release();
        m_Ref = WeakRef<T>();
    }
    bool operator==(const AssetRef& o) const { return Get() == o.Get(); }
    bool operator==(std::nullptr_t) const { return Get() == nullptr; }
    void Swap(AssetRef& o) noexcept { std::swap(m_Ref, o.m_Ref); }

private:
    void Hold() {
        if (T* p = m_Ref.Get()) static_cast<Asset*>(p)->AddHolder();
    }
    void Release() {
        if (T* p = m_Ref.Get()) static_cast<Asset*>(p)->RemoveHolder();
    }
    WeakRef<T> m_Ref;
};

// The asset as T when it is one (its dynamic type), else an empty handle.
template <class T, class U>
AssetRef<T> AssetCast(const AssetRef<U>& asset) {
    return AssetRef<T>(dynamic_cast<T*>(asset.Get()));
}

} // namespace engine
