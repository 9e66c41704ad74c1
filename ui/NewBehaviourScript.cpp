/*
 * Builds a character table from a bitmap-font description and installs it in a font. OnStart
 * resolves the font, reads the description and passes the result through CharacterTable, which
 * converts pixel measures glyph by glyph.
 */
#include "ui/NewBehaviourScript.h"

#include "engine/assets/ComponentRegistry.h"
#include "engine/ui/BitmapFontReader.h"

void NewBehaviourScript::OnStart() {
    if (!m_data) throw engine::MissingReferenceError("NewBehaviourScript: the font description m_data is not set");
    // A font set directly in m_myFont wins; the font asset named by a template is used only when
    // there is none.
    if (!m_myFont && m_FontAsset) m_myFont = engine::UIFont::ForAsset(*m_FontAsset);
    if (!m_myFont) throw engine::MissingReferenceError("NewBehaviourScript: the font m_myFont is not set");
    mbFont = engine::BitmapFontReader::Read(m_data->Name(), m_data->Bytes());
    m_myFont->SetCharacterTable(CharacterTable(mbFont));
}

std::vector<engine::CharacterInfo> NewBehaviourScript::CharacterTable(const engine::BitmapFont& font) {
    // The reader keeps both texture sides within 1..16384, so the divisions are safe.
    const float w = static_cast<float>(font.textureWidth);
    const float h = static_cast<float>(font.textureHeight);
    std::vector<engine::CharacterInfo> table;
    table.reserve(font.glyphs.size());
    for (const engine::BitmapGlyph& g : font.glyphs) {
        engine::CharacterInfo info;
        info.index = g.index;
        // The description counts y downwards from the top, so it is flipped here. With a 256 pixel
        // high texture, y = 64 and height 32 give a top of 1 - 0.25 = 0.75 and a height of -0.125,
        // which puts the bottom at 0.625.
        info.uv = engine::Rect(static_cast<float>(g.x) / w, 1.0f - static_cast<float>(g.y) / h,
                               static_cast<float>(g.width) / w, -static_cast<float>(g.height) / h);
        info.vert = engine::Rect(static_cast<float>(g.offsetX), 0.0f, static_cast<float>(g.width),
                                 static_cast<float>(g.height));
        info.advance = static_cast<float>(g.advance);
        info.size = 0;
        info.style = engine::FontStyle::Normal;
        info.flipped = false;
        table.push_back(info);
    }
    return table;
}

void NewBehaviourScript::RegisterType() {
    engine::ComponentRegistry::Instance()
        .Register<NewBehaviourScript>("NewBehaviourScript")
        .Field("m_myFont", &NewBehaviourScript::FontAsset, &NewBehaviourScript::SetFontAsset)
        .Field("m_data", &NewBehaviourScript::m_data);
}
