// A text widget: UTF-8 text drawn with a font (the default dynamic font when none is set) at a
// size and style, with line spacing, one of nine alignments, horizontal overflow (wrap words or
// run on) and vertical overflow (cut the lines that do not fit or run on). Its mesh is one quad
// per visible glyph; a change marks its vertices dirty. OnTextChanged tells presenters.
// Thread rule: main thread only. Lifetime: a component of its object; shares its font.
#pragma once

#include "engine/assets/Font.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/TextGenerator.h"

#include <functional>
#include <memory>
#include <string>

namespace engine {

class UIFont;

class Text : public Cloneable<Text, Graphic> {
public:
    static constexpr size_t MAX_TEXT_BYTES = 256u << 10;

    const std::string& GetText() const { return m_Text; }
    // Texts over MAX_TEXT_BYTES are cut there.
    void SetText(std::string text);
    std::function<void(const std::string&)> OnTextChanged;

    const std::shared_ptr<UIFont>& GetFont() const { return m_Font; }
    void SetFont(std::shared_ptr<UIFont> font);
    // A font asset (bitmap description or TrueType/OpenType file); its glyph table becomes the font.
    const AssetRef<Font>& FontAsset() const { return m_FontAsset; }
    void SetFontAsset(AssetRef<Font> font);
    Texture* MainTexture() const override;
    int FontSize() const { return m_FontSize; }
    void SetFontSize(int size);
    FontStyle GetFontStyle() const { return m_FontStyle; }
    void SetFontStyle(FontStyle style);
    float LineSpacing() const { return m_LineSpacing; }
    void SetLineSpacing(float spacing);
    TextAnchor Alignment() const { return m_Alignment; }
    void SetAlignment(TextAnchor alignment);
    HorizontalWrapMode HorizontalOverflow() const { return m_Horizontal; }
    void SetHorizontalOverflow(HorizontalWrapMode mode);
    VerticalWrapMode VerticalOverflow() const { return m_Vertical; }
    void SetVerticalOverflow(VerticalWrapMode mode);

protected:
    void OnPopulateMesh(VertexHelper& vh) override;

private:
    UIFont* ResolveFont();

    std::string m_Text;
    std::shared_ptr<UIFont> m_Font;
    AssetRef<Font> m_FontAsset;
    int m_FontSize = 14;
    FontStyle m_FontStyle = FontStyle::Normal;
    float m_LineSpacing = 1.0f;
    TextAnchor m_Alignment = TextAnchor::UpperLeft;
    HorizontalWrapMode m_Horizontal = HorizontalWrapMode::Wrap;
    VerticalWrapMode m_Vertical = VerticalWrapMode::Truncate;
    bool m_DefaultFontFailed = false;
    bool m_CutLogged = false;
};

} // namespace engine
