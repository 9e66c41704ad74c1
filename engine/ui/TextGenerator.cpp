/*
 * Turns UTF-8 into code points and code points into glyph quads. Populate requests the glyphs,
 * works out scale and line metrics, then feeds the characters one by one to Layout, which breaks
 * lines and records pen positions from each line's start. Alignment needs the finished line widths
 * and the number of lines shown, so quads are emitted last. The y axis points up: baselines
 * descend from the top.
 */
#include "engine/ui/TextGenerator.h"

#include "engine/ui/UIFont.h"
#include "engine/ui/VertexHelper.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace engine {

namespace {

struct Item {
    char32_t ch;
    bool visible;
    CharacterInfo info;
    float x;       // pen position from the line's start
    float advance; // scaled
};

struct Line {
    std::vector<Item> items;
    // A line of nothing but spaces has width 0. A trailing tab does count.
    float Width() const {
        // Trailing spaces do not count towards alignment.
        for (size_t i = items.size(); i > 0; --i)
            if (items[i - 1].ch != U' ') return items[i - 1].x + items[i - 1].advance;
        return 0;
    }
};

bool IsSpace(char32_t ch) { return ch == U' ' || ch == U'\t'; }

// Greedy line breaker. It starts with one line and only adds more, so Current() is valid even for
// empty text. It keeps a reference to the settings, which must outlive it.
class Layout {
public:
    Layout(const TextGenerationSettings& s, float scale, float spaceAdvance)
        : m_Settings(s), m_Scale(scale), m_Space(spaceAdvance),
          m_Wrap(s.horizontalOverflow == HorizontalWrapMode::Wrap) {
        m_Lines.emplace_back();
    }

    void Add(char32_t ch) {
        if (ch == U'\n') {
            m_Lines.emplace_back();
            m_Pen = 0;
            return;
        }
        // Dropping the carriage return makes a CR LF pair break the line once.
        if (ch == U'\r' || (ch < 0x20 && ch != U'\t')) return;
        Item item{ch, false, {}, m_Pen, 0};
        if (IsSpace(ch)) {
            item.advance = ch == U'\t' ? m_Space * 4 : m_Space;
        } else if (m_Settings.font->GetCharacterInfo(ch, item.info, m_Settings.fontSize, m_Settings.fontStyle)) {
            item.visible = true;
            item.advance = item.info.advance * m_Scale;
        } else {
            return; // the font has no such character: nothing drawn, no room taken
        }
        // Spaces and tabs never wrap; they may hang past the edge. A glyph wider than the
        // rectangle stays on an empty line, since moving it on would gain nothing.
        if (m_Wrap && !IsSpace(ch) && m_Pen + item.advance > m_Settings.rect.width && !Current().items.empty()) Wrap();
        // Set again because Wrap moves the pen.
        item.x = m_Pen;
        Current().items.push_back(item);
        m_Pen += item.advance;
    }

    std::vector<Line>& Lines() { return m_Lines; }

private:
    Line& Current() { return m_Lines.back(); }

    // Moves the word being written to a new line, or cuts it when it fills the line alone.
    void Wrap() {
        auto& items = Current().items;
        // Walks back to just after the last space or tab. At 0 the word fills the whole line, so
        // it stays and the next line starts empty; after a trailing space nothing needs to move
        // either.
        size_t wordStart = items.size();
        while (wordStart > 0 && !IsSpace(items[wordStart - 1].ch)) --wordStart;
        Line next;
        if (wordStart > 0) {
            next.items.assign(items.begin() + static_cast<ptrdiff_t>(wordStart), items.end());
            items.erase(items.begin() + static_cast<ptrdiff_t>(wordStart), items.end());
        }
        // Shifts the moved word to the line's start. At width 50 with 10 per character, the "e" of
        // "ab cde" overflows: "c" and "d" go from 30 and 40 to 0 and 10, and the pen lands at 20
        // for "e".
        float base = next.items.empty() ? 0 : next.items.front().x;
        for (Item& i : next.items) i.x -= base;
        m_Pen = next.items.empty() ? 0 : next.items.back().x + next.items.back().advance;
        m_Lines.push_back(std::move(next));
    }

    const TextGenerationSettings& m_Settings;
    float m_Scale;
    float m_Space;
    bool m_Wrap;
    float m_Pen = 0;
    std::vector<Line> m_Lines;
};

float HorizontalFactor(TextAnchor a) {
    switch (a) {
    case TextAnchor::UpperCenter:
    case TextAnchor::MiddleCenter:
    case TextAnchor::LowerCenter: return 0.5f;
    case TextAnchor::UpperRight:
    case TextAnchor::MiddleRight:
    case TextAnchor::LowerRight: return 1.0f;
    default: return 0.0f;
    }
}

float VerticalFactor(TextAnchor a) { // 0 upper, 0.5 middle, 1 lower
    switch (a) {
    case TextAnchor::MiddleLeft:
    case TextAnchor::MiddleCenter:
    case TextAnchor::MiddleRight: return 0.5f;
    case TextAnchor::LowerLeft:
    case TextAnchor::LowerCenter:
    case TextAnchor::LowerRight: return 1.0f;
    default: return 0.0f;
    }
}

void EmitQuad(const Item& item, float penX, float baseline, float scale, Color32 color, VertexHelper& vh) {
    const Rect& v = item.info.vert;
    const Rect& uv = item.info.uv;
    const float left = penX + v.XMin() * scale, right = penX + v.XMax() * scale;
    const float top = baseline + v.YMax() * scale, bottom = baseline + v.YMin() * scale;
    UIVertex q[4];
    q[0].position = {left, top, 0};
    q[1].position = {right, top, 0};
    q[2].position = {right, bottom, 0};
    q[3].position = {left, bottom, 0};
    if (item.info.flipped) { // stored turned a quarter in the texture
        q[0].uv0 = {uv.XMin(), uv.YMax(), 0, 0};
        q[1].uv0 = {uv.XMin(), uv.YMin(), 0, 0};
        q[2].uv0 = {uv.XMax(), uv.YMin(), 0, 0};
        q[3].uv0 = {uv.XMax(), uv.YMax(), 0, 0};
    } else {
        q[0].uv0 = {uv.XMin(), uv.YMax(), 0, 0};
        q[1].uv0 = {uv.XMax(), uv.YMax(), 0, 0};
        q[2].uv0 = {uv.XMax(), uv.YMin(), 0, 0};
        q[3].uv0 = {uv.XMin(), uv.YMin(), 0, 0};
    }
    for (UIVertex& x : q) x.color = color;
    vh.AddUIVertexQuad(q);
}

} // namespace

std::u32string TextGenerator::DecodeUtf8(std::string_view s, size_t maxChars) {
    std::u32string out;
    size_t i = 0;
    while (i < s.size() && out.size() < maxChars) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // The lead byte's high bits give the number of bytes that follow; -1 marks a stray
        // continuation byte or an invalid lead.
        int extra = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : -1;
        if (extra < 0 || i + static_cast<size_t>(extra) >= s.size()) {
            out.push_back(U'\uFFFD');
            ++i;
            continue;
        }
        // The mask keeps the lead byte's payload bits. For E2 82 AC, extra is 2 and the mask 0x0F,
        // so cp goes 0x2, 0x82, 0x20AC.
        char32_t cp = extra == 0 ? c : c & (0x3F >> extra);
        bool ok = true;
        for (int k = 1; k <= extra; ++k) {
            const unsigned char cc = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
            if ((cc & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Smallest code point for each length, to reject overlong forms. C0 80 decodes to 0, below
        // 0x80; as an error skips one byte only, it yields two replacement characters.
        const char32_t minimum[] = {0, 0x80, 0x800, 0x10000};
        if (!ok || cp < minimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out.push_back(U'\uFFFD');
            ++i;
            continue;
        }
        out.push_back(cp);
        i += static_cast<size_t>(extra) + 1;
    }
    return out;
}

bool TextGenerator::Populate(std::u32string_view text, const TextGenerationSettings& s, VertexHelper& vh) {
    if (!s.font || s.fontSize <= 0) return true;
    const bool cut = text.size() > MAX_GLYPHS;
    if (cut) text = text.substr(0, MAX_GLYPHS);
    UIFont& font = *s.font;
    // Glyphs are requested before layout because each Item copies its glyph's info, texture
    // coordinates included.
    font.RequestCharactersInTexture(text, s.fontSize, s.fontStyle);
    // Static fonts scale their native size; dynamic ones rasterize near the size asked for.
    float scale = 1.0f;
    if (font.IsDynamic())
        scale = static_cast<float>(s.fontSize) / static_cast<float>(UIFont::RasterSize(s.fontSize));
    else if (font.FontSize() > 0)
        scale = static_cast<float>(s.fontSize) / static_cast<float>(font.FontSize());
    // Dynamic metrics are asked for at the wanted size; static ones are native and need scaling. A
    // font of native size 20 shown at 30 has scale 1.5, so a line height of 24 becomes 36.
    const float lineHeight =
        (font.IsDynamic() ? font.LineHeight(s.fontSize) : font.LineHeight(0) * scale) * s.lineSpacing;
    const float ascent = font.IsDynamic() ? font.Ascent(s.fontSize) : font.Ascent(0) * scale;

    CharacterInfo space;
    if (font.IsDynamic()) font.RequestCharactersInTexture(U" ", s.fontSize, s.fontStyle);
    const float spaceAdvance = font.GetCharacterInfo(U' ', space, s.fontSize, s.fontStyle)
                                   ? space.advance * scale
                                   : static_cast<float>(s.fontSize) * 0.25f;
    Layout layout(s, scale, spaceAdvance);
    for (char32_t ch : text) layout.Add(ch);
    std::vector<Line>& lines = layout.Lines();

    size_t shown = lines.size();
    if (s.verticalOverflow == VerticalWrapMode::Truncate) {
        // The small addend keeps rounding from losing a line that fits exactly. Height 50 with
        // lines of 20 shows 2; a line height of zero or less cuts nothing.
        float fit = lineHeight > 0 ? std::floor(s.rect.height / lineHeight + 1e-4f) : static_cast<float>(lines.size());
        // Bounded before the conversion: a huge or broken rectangle must not overflow it.
        if (!(fit >= 0)) fit = 0;
        fit = std::min(fit, static_cast<float>(lines.size()));
        shown = static_cast<size_t>(fit);
    }
    const float total = lineHeight * static_cast<float>(shown);
    const float vf = VerticalFactor(s.alignment), hf = HorizontalFactor(s.alignment);
    // The factor is the share of spare height left above the text. Height 100 with 40 of text, in
    // the middle, starts 30 below the top edge; text of 140 starts 20 above it and spills evenly.
    const float top = s.rect.YMax() - (s.rect.height - total) * vf;
    size_t visible = 0;
    for (size_t l = 0; l < shown; ++l)
        for (const Item& i : lines[l].items) visible += i.visible;
    // The current counts are added because the quads are appended to whatever the helper already
    // holds.
    vh.Reserve(static_cast<size_t>(vh.CurrentVertCount()) + visible * 4,
               static_cast<size_t>(vh.CurrentIndexCount()) + visible * 6);
    for (size_t l = 0; l < shown; ++l) {
        const Line& line = lines[l];
        // Each line is aligned by its own width.
        const float x0 = s.rect.XMin() + (s.rect.width - line.Width()) * hf;
        // The ascent leaves out line spacing, so with upper alignment the spacing does not move
        // the first line.
        const float baseline = top - ascent - lineHeight * static_cast<float>(l);
        for (const Item& item : line.items)
            if (item.visible) EmitQuad(item, x0 + item.x, baseline, scale, s.color, vh);
    }
    // Reports only the glyph limit; lines dropped by Truncate still count as whole.
    return !cut;
}

} // namespace engine
