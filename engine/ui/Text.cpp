/*
 * Holds a text and its style and rebuilds the mesh from them on demand. Setters return early when
 * nothing changes; otherwise they mark the vertices dirty, and a new font marks everything because
 * the texture comes from it. OnPopulateMesh finds a font, registers with it, gathers the settings
 * and hands the decoded text to TextGenerator.
 */
#include "engine/ui/Text.h"

#include "engine/core/Log.h"
#include "engine/scene/GameObject.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/UIFont.h"
#include "engine/ui/VertexHelper.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace engine {

void Text::SetText(std::string text) {
    if (text.size() > MAX_TEXT_BYTES) {
        // text[cut] is the first byte dropped. While it is a continuation byte the cut lies inside
        // a character, so it steps back to that character's lead byte, which is then dropped too.
        size_t cut = MAX_TEXT_BYTES;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut; // whole characters only
        text.resize(cut);
    }
    if (text == m_Text) return;
    m_Text = std::move(text);
    SetVerticesDirty();
    if (OnTextChanged) OnTextChanged(m_Text);
}

void Text::SetFont(std::shared_ptr<UIFont> font) {
    if (font == m_Font) return;
    m_Font = std::move(font);
    SetAllDirty();
}

void Text::SetFontSize(int size) {
    size = std::clamp(size, 0, 4096);
    if (size == m_FontSize) return;
    m_FontSize = size;
    SetVerticesDirty();
}

void Text::SetFontStyle(FontStyle style) {
    if (style == m_FontStyle) return;
    m_FontStyle = style;
    SetVerticesDirty();
}

void Text::SetLineSpacing(float spacing) {
    // Clamping would let NaN through, and NaN never equals the stored spacing.
    if (!std::isfinite(spacing)) spacing = 1.0f;
    spacing = std::clamp(spacing, -100.0f, 100.0f);
    if (spacing == m_LineSpacing) return;
    m_LineSpacing = spacing;
    SetVerticesDirty();
}

void Text::SetAlignment(TextAnchor alignment) {
    if (alignment == m_Alignment) return;
    m_Alignment = alignment;
    SetVerticesDirty();
}

void Text::SetHorizontalOverflow(HorizontalWrapMode mode) {
    if (mode == m_Horizontal) return;
    m_Horizontal = mode;
    SetVerticesDirty();
}

void Text::SetVerticalOverflow(VerticalWrapMode mode) {
    if (mode == m_Vertical) return;
    m_Vertical = mode;
    SetVerticesDirty();
}

void Text::SetFontAsset(AssetRef<Font> font) {
    m_FontAsset = std::move(font);
    // Stays null when the asset is gone or fails to load; SetFont then clears the old font and the
    // next rebuild looks for the default.
    std::shared_ptr<UIFont> glyphs;
    if (const Font* f = m_FontAsset.Get()) {
        try {
            glyphs = UIFont::ForAsset(*f);
        } catch (const std::exception& e) {
            Log::Error(e.what()); // the text falls back to the default font
        }
    }
    SetFont(std::move(glyphs));
}

Texture* Text::MainTexture() const { return m_Font ? m_Font->MainTexture() : nullptr; }

UIFont* Text::ResolveFont() {
    // The default is stored in m_Font, so GetFont and MainTexture return it from then on. The flag
    // keeps a failed load from being retried at every rebuild.
    if (!m_Font && !m_DefaultFontFailed) {
        try {
            m_Font = UIFont::Default();
        } catch (const std::exception& e) {
            m_DefaultFontFailed = true; // said once; the text stays empty
            Log::Error(e.what());
        }
    }
    return m_Font.get();
}

void Text::OnPopulateMesh(VertexHelper& vh) {
    UIFont* font = ResolveFont();
    if (!font || m_Text.empty()) return;
    font->AddListener(*this);
    TextGenerationSettings s;
    s.font = font;
    s.fontSize = m_FontSize;
    s.fontStyle = m_FontStyle;
    s.lineSpacing = m_LineSpacing;
    s.alignment = m_Alignment;
    s.horizontalOverflow = m_Horizontal;
    s.verticalOverflow = m_Vertical;
    s.color = GetColor().ToColor32();
    s.rect = GetRectTransform().GetRect();
    // One character over the limit is enough for Populate to tell a text that just fits from one
    // that is cut, without decoding the rest.
    std::u32string chars = TextGenerator::DecodeUtf8(m_Text, TextGenerator::MAX_GLYPHS + 1);
    const bool whole = TextGenerator::Populate(chars, s, vh);
    if (whole)
        m_CutLogged = false;
    else if (!std::exchange(m_CutLogged, true)) // once per too long text, however often it is rebuilt
        Log::Warning("text on " + GetGameObject().Name().substr(0, 64) + " is longer than " +
                     std::to_string(TextGenerator::MAX_GLYPHS) + " characters; the rest is not shown");
}

} // namespace engine
