// An object template: a stored document (bundle or Resources folder, asset references resolved at
// load) or a prototype tree built in code. Instantiate builds the whole tree, resolves references
// inside the new tree, then wakes its components; an unknown type or field is a TemplateError.
// Thread rule: main thread only. Lifetime: an asset; it holds the assets it references.
#pragma once

#include "engine/assets/AssetRef.h"
#include "engine/assets/TemplateDocument.h"
#include "engine/scene/Object.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace engine {

class GameObject;

class ObjectTemplate final : public Asset {
public:
    static constexpr AssetType TYPE = AssetType::ObjectTemplate;
    // Finds the asset a reference names; an empty result leaves the field empty (with a warning).
    using AssetResolver = std::function<AssetRef<Asset>(const TemplateAssetKey& key)>;

    ObjectTemplate(std::string name, TemplateDocument document, const AssetResolver& resolve, std::string source = {});
    // A template of a tree built in code; the caller keeps the prototype alive (inactive).
    ObjectTemplate(std::string name, GameObject& prototype);

    // Throws TemplateError (unknown type or field, a value of the wrong kind) or, for a prototype
    // that is gone, MissingReferenceError.
    GameObject& Instantiate(GameObject* parent = nullptr) const;

    const TemplateDocument* Document() const { return m_Document.get(); }
    GameObject* Prototype() const { return m_Prototype.Get(); }
    // Every resolved asset, in the order of TemplateDocument::AssetReferences().
    const std::vector<AssetRef<Asset>>& Assets() const { return m_Assets; }

private:
    GameObject& Build(GameObject* parent) const;

    std::unique_ptr<TemplateDocument> m_Document;
    std::vector<TemplateAssetKey> m_Keys;
    std::vector<AssetRef<Asset>> m_Assets;
    WeakRef<GameObject> m_Prototype;
    std::string m_Source;
};

} // namespace engine
