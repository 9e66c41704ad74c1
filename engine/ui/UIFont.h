// A font as text widgets use it: a character table (from a bitmap-font description, set by code
// at run time, or filled on demand by rasterizing a TrueType/OpenType face into a growing, capped
// atlas), line metrics at its native size, and the widgets to rebuild when the table or the atlas
// changes. Replacing the table drives the meshes of every text that uses the font.
// Thread rule: main thread only. Lifetime: shared by the texts that hold it.
#pragma once

#include "engine/scene/Object.h"
#include "engine/ui/CharacterInfo.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace engine {

class Font;
class FontRasterizer;
class Texture;
class GlyphAtlas;
class Graphic;
struct BitmapFont;

class UIFont : public Object {
public:
    // Largest pixel size rasterized; bigger texts scale the glyphs of this size.
    static constexpr int MAX_RASTER_SIZE = 256;

    explicit UIFont(std::string name);
    ~UIFont() override;

    // A static font from a parsed bitmap-font description.
    static std::shared_ptr<UIFont> FromBitmapFont(const std::string& name, const BitmapFont& font);
    // A dynamic font over faces tried in order for each character (the first holds the metrics).
    static std::shared_ptr<UIFont> CreateDynamic(const std::string& name,
                                                 std::vector<std::unique_ptr<FontRasterizer>> faces);
    // The glyph table of a font asset: its bitmap-font description (with its first page as the
    // texture), or its TrueType/OpenType face with the default faces behind it for characters it
    // lacks. One UIFont per live asset. Throws BitmapFontError or FontError naming the asset.
    static std::shared_ptr<UIFont> ForAsset(const Font& font);
    // The default dynamic font: DejaVu Sans with a CJK fallback when one is installed, found
    // with fontconfig; made once per process. Throws when no usable font file exists.
    static std::shared_ptr<UIFont> Default();

    const std::string& Name() const { return m_Name; }
    bool IsDynamic() const { return !m_Faces.empty(); }
    // Native size of a static font's glyphs (texts of another size scale them).
    int FontSize() const { return m_FontSize; }
    void SetFontSize(int size) { m_FontSize = size; }
    // Line height and ascent in pixels at pixelSize.
    float LineHeight(int pixelSize) const;
    float Ascent(int pixelSize) const;
    void SetLineMetrics(float lineHeight, float ascent);

    const std::vector<CharacterInfo>& CharacterTable() const { return m_Table; }
    void SetCharacterTable(std::vector<CharacterInfo> table);
    // A static font ignores size and style; a dynamic font finds what was requested for them.
    bool GetCharacterInfo(char32_t ch, CharacterInfo& out, int size = 0, FontStyle style = FontStyle::Normal) const;
    // Dynamic fonts rasterize the characters they do not hold yet; static fonts do nothing.
    void RequestCharactersInTexture(std::u32string_view chars, int size, FontStyle style);
    // Size a dynamic font rasterizes a request of size at.
    static int RasterSize(int size);

    const GlyphAtlas* Atlas() const { return m_Atlas.get(); }
    // A static font's page texture, when it came from an asset that has one.
    Texture* PageTexture() const { return m_PageTexture.Get(); }
    // The texture a renderer samples for this font: a static font's page, or for a dynamic font
    // its atlas as white RGBA with the coverage in alpha, brought up to date when glyphs were added.
    Texture* MainTexture();
    // Incremented whenever the table or the atlas changes.
    uint64_t Version() const { return m_Version; }

    void AddListener(Graphic& graphic);

private:
    static uint64_t Key(char32_t ch, int size, FontStyle style);
    void Changed();
    void RebuildLookup();
    bool RasterizeInto(char32_t ch, int size, FontStyle style);
    void RefreshUvs();

    std::string m_Name;
    int m_FontSize = 0;
    float m_LineHeight = 0;
    float m_Ascent = 0;
    std::vector<CharacterInfo> m_Table;
    std::unordered_map<uint64_t, size_t> m_Lookup;
    // Dynamic fonts: glyph pixel rectangles in the atlas, parallel to m_Table.
    std::vector<std::optional<Rect>> m_PixelRects;
    std::vector<std::unique_ptr<FontRasterizer>> m_Faces;
    std::unique_ptr<GlyphAtlas> m_Atlas;
    bool m_AtlasFullLogged = false;
    // Characters no face could give at a size and style: not tried again, and said once.
    std::unordered_set<uint64_t> m_Missing;
    size_t m_FailuresLogged = 0;
    uint64_t m_Version = 0;
    std::vector<WeakRef<Graphic>> m_Listeners;
    WeakRef<Texture> m_PageTexture;
    std::unique_ptr<Texture> m_AtlasTexture;
    uint64_t m_AtlasRevision = 0;
    uint64_t m_AtlasTextureRevision = 0;
};

} // namespace engine
