#include "engine/hotcode/LuaAssetHandle.h"

#include "engine/assets/Sprite.h"
#include "engine/assets/TextAsset.h"
#include "engine/assets/Texture.h"

#include <array>
#include <stdexcept>

namespace engine {

LuaValue LuaAssetHandle::Make(const AssetRef<Asset>& asset) {
    if (!asset) return std::monostate{};
    return LuaObjectPtr(std::make_shared<LuaAssetHandle>(asset));
}

AssetRef<Asset> LuaAssetHandle::From(const LuaValue& value) {
    const auto* object = std::get_if<LuaObjectPtr>(&value);
    if (object == nullptr || !*object) return {};
    // Another kind of host object fails this cast and yields an empty reference rather than an
    // error.
    const auto* handle = dynamic_cast<const LuaAssetHandle*>(object->get());
    return handle != nullptr ? handle->m_Asset : AssetRef<Asset>();
}

namespace {
std::string TypeNameOf(const Asset* asset) {
    // Indexed by the numeric value of AssetType, so the order must follow the enumeration; a value
    // past Skeleton makes at() throw.
    static const std::array<const char*, static_cast<size_t>(AssetType::Skeleton) + 1> names = {
        "Texture",   "Sprite", "Material",       "Shader",         "AudioClip",
        "TextAsset", "Font",   "ObjectTemplate", "BundleManifest", "SkeletonData"};
    return asset != nullptr ? names.at(static_cast<size_t>(asset->Type())) : "Asset";
}
} // namespace

// m_Asset is declared before m_TypeName, so it is already set when the name is read from it.
LuaAssetHandle::LuaAssetHandle(AssetRef<Asset> asset)
    : m_Asset(std::move(asset)), m_TypeName(TypeNameOf(m_Asset.Get())) {}

std::string LuaAssetHandle::TypeName() const { return m_TypeName; }

LuaMembers LuaAssetHandle::Members() const {
    LuaMembers members{{}, {"name", "type"}};
    if (m_TypeName == "Texture" || m_TypeName == "Sprite")
        members.fields.insert(members.fields.end(), {"width", "height"});
    if (m_TypeName == "TextAsset") members.fields.push_back("text");
    return members;
}

LuaValues LuaAssetHandle::Call(const std::string& method, const LuaValues&) {
    throw std::invalid_argument(TypeName() + " has no method " + method);
}

LuaValue LuaAssetHandle::Get(const std::string& name) const {
    Asset& asset = m_Asset.Require();
    if (name == "name") return asset.Name();
    if (name == "type") return std::string(AssetTypeName(asset.Type()));
    if (auto* texture = dynamic_cast<Texture*>(&asset)) {
        if (name == "width") return int64_t{texture->Width()};
        if (name == "height") return int64_t{texture->Height()};
    } else if (auto* sprite = dynamic_cast<Sprite*>(&asset)) {
        // Sprite sizes leave as floating-point numbers, texture sizes as integers.
        if (name == "width") return double{sprite->GetRect().width};
        if (name == "height") return double{sprite->GetRect().height};
    } else if (auto* text = dynamic_cast<TextAsset*>(&asset)) {
        if (name == "text") return std::string(text->Text());
    }
    throw std::invalid_argument(TypeName() + " has no field " + name);
}

void LuaAssetHandle::Set(const std::string& name, const LuaValue&) {
    throw std::invalid_argument(TypeName() + "." + name + " cannot be assigned");
}

} // namespace engine
