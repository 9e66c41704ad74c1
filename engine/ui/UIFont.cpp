/*
 * Supplies glyph boxes, texture coordinates and line metrics from one character table that is
 * filled in two ways. A static font gets its whole table at once from a bitmap description; a
 * dynamic one starts empty and grows as RequestCharactersInTexture rasterizes into the atlas.
 * Having faces is what makes a font dynamic, and it decides how keys, metrics and the texture are
 * chosen. For a dynamic font, request characters first, then look them up, then take MainTexture,
 * which copies the atlas only when glyphs were added. Changed bumps the version and marks
 * listening widgets dirty.
 */
#include "engine/ui/UIFont.h"

#include "engine/assets/Font.h"
#include "engine/assets/Texture.h"
#include "engine/core/Log.h"
#include "engine/ui/BitmapFont.h"
#include "engine/ui/BitmapFontReader.h"
#include "engine/ui/FontLocator.h"
#include "engine/ui/FontRasterizer.h"
#include "engine/ui/GlyphAtlas.h"
#include "engine/ui/Graphic.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>

namespace engine {

namespace {
// Bounds on what a broken face or an exotic text can make the font remember and log.
constexpr size_t MAX_MISSING = 4096;
constexpr size_t MAX_FAILURES_LOGGED = 8;
} // namespace

UIFont::UIFont(std::string name) : m_Name(std::move(name)) {}

UIFont::~UIFont() = default;

std::shared_ptr<UIFont> UIFont::FromBitmapFont(const std::string& name, const BitmapFont& font) {
    auto out = std::make_shared<UIFont>(name);
    // A description without a positive size falls back to its line height, so the native size that
    // texts scale from is not left at zero.
    out->m_FontSize = font.size > 0 ? font.size : font.lineHeight;
    out->m_LineHeight = static_cast<float>(font.lineHeight);
    out->m_Ascent = static_cast<float>(font.base);
    const float w = static_cast<float>(font.textureWidth), h = static_cast<float>(font.textureHeight);
    std::vector<CharacterInfo> table;
    table.reserve(font.glyphs.size());
    for (const BitmapGlyph& g : font.glyphs) {
        CharacterInfo c;
        c.index = g.index;
        // Page pixels count down from the top while v counts up from the bottom, so the rectangle
        // starts at the glyph's top edge and has a negative height. With y 32 and height 16 on a
        // page 128 high, v starts at 0.75 and runs by -0.125 to 0.625.
        c.uv = {g.x / w, 1.0f - g.y / h, g.width / w, -g.height / h};
        // Top edge yoffset below the line's top, which lies base above the baseline.
        c.vert = {static_cast<float>(g.offsetX), static_cast<float>(font.base - g.offsetY), static_cast<float>(g.width),
                  -static_cast<float>(g.height)};
        c.advance = static_cast<float>(g.advance);
        table.push_back(c);
    }
    out->SetCharacterTable(std::move(table));
    return out;
}

std::shared_ptr<UIFont> UIFont::CreateDynamic(const std::string& name,
                                              std::vector<std::unique_ptr<FontRasterizer>> faces) {
    // An empty list would leave IsDynamic false and the font without metrics, as LineHeight and
    // Ascent read the first face.
    if (faces.empty()) throw FontError("dynamic font " + name + " has no face");
    auto out = std::make_shared<UIFont>(name);
    out->m_Faces = std::move(faces);
    out->m_Atlas = std::make_unique<GlyphAtlas>();
    return out;
}

std::shared_ptr<UIFont> UIFont::ForAsset(const Font& font) {
    // Both references are weak, so the cache keeps neither the asset nor its UIFont alive.
    struct Entry {
        std::weak_ptr<ObjectLife> life;
        std::weak_ptr<UIFont> font;
    };
    static std::map<const Font*, Entry> cache;
    // Purge before the lookup: the key is an address, and a new asset may be created where a dead
    // one lay. Without this it could receive the old asset's glyphs.
    std::erase_if(cache, [](const auto& e) {
        return e.second.life.expired() || !e.second.life.lock()->alive || e.second.font.expired();
    });
    if (auto it = cache.find(&font); it != cache.end())
        if (auto existing = it->second.font.lock()) return existing;
    std::shared_ptr<UIFont> out;
    const auto& bytes = font.SourceBytes();
    if (font.IsBitmapFont()) {
        std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        out = FromBitmapFont(font.Name(), BitmapFontReader::Read(font.Name(), text));
        if (!font.Pages().empty()) out->m_PageTexture = font.Pages().front().texture.Get();
    } else {
        std::vector<std::unique_ptr<FontRasterizer>> faces;
        // The asset's own face goes first, so it supplies the metrics and wins for characters it
        // has. It is built outside the try, so its failure reaches the caller, while a default
        // face that fails is only logged and left out.
        faces.push_back(std::make_unique<FontRasterizer>(font.Name(), bytes));
        for (const std::string& file : FontLocator::DefaultFontFiles()) {
            try {
                faces.push_back(FontRasterizer::FromFile(file));
            } catch (const std::exception& e) {
                Log::Warning(e.what());
            }
        }
        out = CreateDynamic(font.Name(), std::move(faces));
    }
    // Reached only when nothing threw, so an asset that failed is not remembered and the next call
    // tries it again.
    cache[&font] = {font.Life(), out};
    return out;
}

std::shared_ptr<UIFont> UIFont::Default() {
    static std::mutex mutex;
    static std::shared_ptr<UIFont> font;
    // Held while the font is built, so that two callers cannot each make one. After a throw the
    // pointer is still null and a later call starts over.
    std::lock_guard lock(mutex);
    if (font) return font;
    std::vector<std::unique_ptr<FontRasterizer>> faces;
    for (const std::string& file : FontLocator::DefaultFontFiles()) {
        try {
            faces.push_back(FontRasterizer::FromFile(file));
        } catch (const std::exception& e) {
            Log::Warning(e.what());
        }
    }
    if (faces.empty())
        throw FontError("no default font: fontconfig found no usable " + std::string(FontLocator::DEFAULT_FAMILY));
    font = CreateDynamic(FontLocator::DEFAULT_FAMILY, std::move(faces));
    return font;
}

// Metrics are taken at the raster size and scaled up to the requested one: at 512 the face is
// measured at 256 and the result doubled. A static font ignores pixelSize and returns its native
// value.
float UIFont::LineHeight(int pixelSize) const {
    if (IsDynamic()) {
        int raster = RasterSize(pixelSize);
        return m_Faces.front()->Metrics(raster).lineHeight * static_cast<float>(pixelSize) / static_cast<float>(raster);
    }
    return m_LineHeight;
}

float UIFont::Ascent(int pixelSize) const {
    if (IsDynamic()) {
        int raster = RasterSize(pixelSize);
        return m_Faces.front()->Metrics(raster).ascender * static_cast<float>(pixelSize) / static_cast<float>(raster);
    }
    return m_Ascent;
}

void UIFont::SetLineMetrics(float lineHeight, float ascent) {
    m_LineHeight = lineHeight;
    m_Ascent = ascent;
    Changed();
}

int UIFont::RasterSize(int size) { return std::clamp(size, 1, MAX_RASTER_SIZE); }

// Packs the style into the low 8 bits, the size into the next 16 and the character above them.
// Character 0x41 at size 16 with style value 1 gives 0x41001001. A style value above 255 would
// spill into the size.
uint64_t UIFont::Key(char32_t ch, int size, FontStyle style) {
    return (static_cast<uint64_t>(ch) << 24) | (static_cast<uint64_t>(size & 0xFFFF) << 8) |
           static_cast<uint64_t>(style);
}

void UIFont::SetCharacterTable(std::vector<CharacterInfo> table) {
    m_Table = std::move(table);
    // The old rectangles belong to the old table's positions; left in place, RefreshUvs would
    // overwrite the new entries' texture coordinates at the next growth.
    m_PixelRects.clear();
    RebuildLookup();
    Changed();
}

void UIFont::RebuildLookup() {
    m_Lookup.clear();
    for (size_t i = 0; i < m_Table.size(); ++i) {
        const CharacterInfo& c = m_Table[i];
        uint64_t key =
            IsDynamic() ? Key(static_cast<char32_t>(c.index), c.size, c.style) : static_cast<uint64_t>(c.index);
        m_Lookup.insert_or_assign(key, i); // a later entry for the same character wins
    }
}

// Never rasterizes: a dynamic font returns false for a character not yet requested at this size
// and style, and out stays untouched. Sizes above MAX_RASTER_SIZE find the entry of that size,
// which the caller has to scale.
bool UIFont::GetCharacterInfo(char32_t ch, CharacterInfo& out, int size, FontStyle style) const {
    uint64_t key = IsDynamic() ? Key(ch, RasterSize(size), style) : static_cast<uint64_t>(ch);
    auto it = m_Lookup.find(key);
    if (it == m_Lookup.end()) return false;
    out = m_Table[it->second];
    return true;
}

void UIFont::RequestCharactersInTexture(std::u32string_view chars, int size, FontStyle style) {
    if (!IsDynamic()) return;
    const int raster = RasterSize(size);
    const int atlasWidth = m_Atlas->Width(), atlasHeight = m_Atlas->Height();
    for (char32_t ch : chars) {
        const uint64_t key = Key(ch, raster, style);
        // Repeats within chars stop here too, since the first one has by then entered the lookup
        // or, while there is room, the missing set.
        if (ch == U'\n' || m_Lookup.count(key) || m_Missing.count(key)) continue;
        // Once the missing set is full, further failures are not remembered and are tried again at
        // each request.
        if (!RasterizeInto(ch, raster, style) && m_Missing.size() < MAX_MISSING) m_Missing.insert(key);
    }
    // New glyphs change no mesh built before; a grown atlas moves every glyph's texture coordinates.
    if (m_Atlas->Width() != atlasWidth || m_Atlas->Height() != atlasHeight) {
        // Coordinates come first, so that a widget rebuilt because of Changed reads the new ones.
        RefreshUvs();
        Changed();
    }
}

// A face that throws or lacks the character passes it on to the next face. The first bitmap ends
// the search, even when the atlas has no room for it.
bool UIFont::RasterizeInto(char32_t ch, int raster, FontStyle style) {
    for (auto& face : m_Faces) {
        std::optional<FontRasterizer::GlyphBitmap> glyph;
        try {
            glyph = face->Render(ch, raster, style);
        } catch (const FontError& e) {
            if (m_FailuresLogged < MAX_FAILURES_LOGGED) {
                ++m_FailuresLogged;
                Log::Warning(e.what());
            }
            continue;
        }
        if (!glyph) continue;
        std::optional<Rect> where = m_Atlas->Add(glyph->width, glyph->height, glyph->pixels.data());
        if (!where) {
            if (!m_AtlasFullLogged) {
                char code[16];
                std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(ch));
                Log::Warning("font " + m_Name + ": atlas full at " + std::to_string(m_Atlas->Width()) + " x " +
                             std::to_string(m_Atlas->Height()) + "; " + code +
                             " and later new characters are not shown");
                m_AtlasFullLogged = true;
            }
            return false;
        }
        CharacterInfo c;
        c.index = static_cast<int>(ch);
        c.vert = {static_cast<float>(glyph->left), static_cast<float>(glyph->top), static_cast<float>(glyph->width),
                  -static_cast<float>(glyph->height)};
        c.advance = glyph->advance;
        c.size = raster;
        c.style = style;
        // Read the size after Add, which may have grown the atlas. Earlier entries keep
        // coordinates for the old size until the request ends with RefreshUvs.
        const float w = static_cast<float>(m_Atlas->Width()), h = static_cast<float>(m_Atlas->Height());
        c.uv = {where->x / w, 1.0f - where->y / h, where->width / w, -where->height / h};
        // Pads with empty slots for entries set by code, to keep both vectors parallel: after a
        // table of 3 was set, slots 0 to 2 are empty and this glyph takes slot 3.
        m_PixelRects.resize(m_Table.size());
        m_Table.push_back(c);
        m_PixelRects.push_back(*where);
        m_Lookup[Key(ch, raster, style)] = m_Table.size() - 1;
        ++m_AtlasRevision;
        return true;
    }
    return false;
}

// Relies on packed glyphs keeping their pixel place when the atlas grows, so only the divisors
// change: x 64 goes from 0.25 at width 256 to 0.125 at width 512.
void UIFont::RefreshUvs() {
    const float w = static_cast<float>(m_Atlas->Width()), h = static_cast<float>(m_Atlas->Height());
    for (size_t i = 0; i < m_PixelRects.size() && i < m_Table.size(); ++i) {
        if (!m_PixelRects[i]) continue; // set by code, not packed here
        const Rect& p = *m_PixelRects[i];
        m_Table[i].uv = {p.x / w, 1.0f - p.y / h, p.width / w, -p.height / h};
    }
}

Texture* UIFont::MainTexture() {
    if (!IsDynamic()) return PageTexture();
    // The null test covers the first call, when both revisions are still 0 and would compare
    // equal.
    if (m_AtlasTexture && m_AtlasTextureRevision == m_AtlasRevision) return m_AtlasTexture.get();
    const std::vector<uint8_t>& coverage = m_Atlas->Pixels();
    // Filling with 255 makes all channels white, and the loop then replaces each fourth byte:
    // coverage 128 becomes 255, 255, 255, 128.
    std::vector<uint8_t> rgba(coverage.size() * 4, 255);
    for (size_t i = 0; i < coverage.size(); ++i) rgba[i * 4 + 3] = coverage[i];
    if (!m_AtlasTexture)
        m_AtlasTexture =
            std::make_unique<Texture>(m_Name + " atlas", m_Atlas->Width(), m_Atlas->Height(), std::move(rgba));
    else
        m_AtlasTexture->SetPixels(m_Atlas->Width(), m_Atlas->Height(), std::move(rgba));
    m_AtlasTextureRevision = m_AtlasRevision;
    return m_AtlasTexture.get();
}

void UIFont::AddListener(Graphic& graphic) {
    std::erase_if(m_Listeners, [](const WeakRef<Graphic>& g) { return !g; });
    for (auto& g : m_Listeners)
        if (g.Get() == &graphic) return;
    m_Listeners.emplace_back(&graphic);
}

// Dead listeners are dropped first because the loop uses each reference unchecked.
// SetVerticesDirty must not add a listener to this font, as growing the vector would invalidate
// the loop.
void UIFont::Changed() {
    ++m_Version;
    std::erase_if(m_Listeners, [](const WeakRef<Graphic>& g) { return !g; });
    for (auto& g : m_Listeners) g->SetVerticesDirty();
}

} // namespace engine
