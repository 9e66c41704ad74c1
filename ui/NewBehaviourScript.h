// Replaces the character table of a font with the glyphs of a bitmap-font description on its first
// frame: texture rectangles in texture fractions (top-left corner, y up, a negative height down to
// the glyph's bottom), vertex rectangles from the x offset and the glyph size (every glyph stands on
// the same line), advances as given. A missing font or description, or a description the reader
// refuses, fails that first frame with an error naming it; the font keeps its table then.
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
