#include "engine/hotcode/LuaAssetHandle.h"

#include "engine/assets/Sprite.h"
#include "engine/assets/TextAsset.h"
#include "engine/assets/Texture.h"

#include <array>
#include <stdexcept>

namespace engine {

namespace {

constexpr size_t TYPE_COUNT = static_cast<size_t>(AssetType::Skeleton) + 1;

Asset& AssetOf(LuaObject& object) { return static_cast<LuaAssetHandle&>(object).Require(); }

template <class T>
T& As(LuaObject& object) {
    return static_cast<T&>(AssetOf(object));
}

std::shared_ptr<const LuaObjectType> MakeType(AssetType kind) {
    auto type = std::make_shared<LuaObjectType>();
    static const std::array<const char*, TYPE_COUNT> names = {
        "Texture",   "Sprite", "Material",       "Shader",         "AudioClip",
        "TextAsset", "Font",   "ObjectTemplate", "BundleManifest", "SkeletonData"};
    type->name = names.at(static_cast<size_t>(kind));
    type->properties["name"] = [](LuaObject& o) { return LuaValue(AssetOf(o).Name()); };
    type->properties["type"] = [](LuaObject& o) { return LuaValue(std::string(AssetTypeName(AssetOf(o).Type()))); };
    switch (kind) {
    case AssetType::Texture:
        type->properties["width"] = [](LuaObject& o) { return LuaValue(int64_t{As<Texture>(o).Width()}); };
        type->properties["height"] = [](LuaObject& o) { return LuaValue(int64_t{As<Texture>(o).Height()}); };
        break;
    case AssetType::Sprite:
        type->properties["width"] = [](LuaObject& o) { return LuaValue(double{As<Sprite>(o).GetRect().width}); };
        type->properties["height"] = [](LuaObject& o) { return LuaValue(double{As<Sprite>(o).GetRect().height}); };
        break;
    case AssetType::TextAsset:
        type->properties["text"] = [](LuaObject& o) { return LuaValue(std::string(As<TextAsset>(o).Text())); };
        break;
    default: break;
    }
    return type;
}

const std::shared_ptr<const LuaObjectType>& TypeFor(AssetType kind) {
    static const std::array<std::shared_ptr<const LuaObjectType>, TYPE_COUNT> types = [] {
        std::array<std::shared_ptr<const LuaObjectType>, TYPE_COUNT> all;
        for (size_t i = 0; i < TYPE_COUNT; ++i) all[i] = MakeType(static_cast<AssetType>(i));
        return all;
    }();
    return types.at(static_cast<size_t>(kind));
}

} // namespace

LuaAssetHandle::LuaAssetHandle(AssetRef<Asset> asset)
    : LuaObject(TypeFor(asset.Require().Type())), m_Asset(std::move(asset)) {}

LuaValue LuaAssetHandle::Make(const AssetRef<Asset>& asset) {
    if (!asset) return std::monostate{};
    return LuaObjectPtr(std::make_shared<LuaAssetHandle>(asset));
}

AssetRef<Asset> LuaAssetHandle::From(const LuaValue& value) {
    const auto* object = std::get_if<LuaObjectPtr>(&value);
    if (object == nullptr || !*object) return {};
    const auto* handle = dynamic_cast<const LuaAssetHandle*>(object->get());
    if (handle == nullptr || !handle->Alive()) return {};
    return AssetRef<Asset>(&handle->Require());
}

} // namespace engine
