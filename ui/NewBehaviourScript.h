// Replaces a font's character table with the glyphs of a bitmap-font description on its first
// frame: texture rectangles in fractions (top-left corner, y up, negative height), vertex rectangles
// from the x offset and glyph size (all glyphs on one line), advances as given. A missing font or
// description, or one the reader refuses, fails that frame with an error; the table then stays.
// Thread rule: main thread only. Lifetime: a scene component; shares the font it changes.
#pragma once

#include "engine/assets/AssetRef.h"
#include "engine/assets/Font.h"
#include "engine/assets/TextAsset.h"
#include "engine/scene/Component.h"
#include "engine/ui/BitmapFont.h"
#include "engine/ui/CharacterInfo.h"
#include "engine/ui/UIFont.h"

#include <memory>
#include <vector>

class NewBehaviourScript : public engine::Cloneable<NewBehaviourScript> {
public:
    // The font whose table is replaced; a template names a font asset, whose glyph table this is.
    std::shared_ptr<engine::UIFont> m_myFont;
    engine::AssetRef<engine::TextAsset> m_data;

    // The character table the description gives (what the first frame sets on the font).
    static std::vector<engine::CharacterInfo> CharacterTable(const engine::BitmapFont& font);

    static void RegisterType();

protected:
    void OnStart() override;

private:
    const engine::AssetRef<engine::Font>& FontAsset() const { return m_FontAsset; }
    void SetFontAsset(engine::AssetRef<engine::Font> font) { m_FontAsset = std::move(font); }

    engine::AssetRef<engine::Font> m_FontAsset;
    engine::BitmapFont mbFont;
};
