// A font as its source: either a bitmap-font description (the .fnt text) with its page pictures,
// or the bytes of a TrueType/OpenType file. The UI toolkit builds glyph tables from it.
// Thread rule: main thread only. Lifetime: an asset; it holds its page textures (AssetRef).
#pragma once

#include "engine/assets/AssetRef.h"
#include "engine/assets/Texture.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

enum class FontFormat { BitmapFont, TrueType, OpenType };
const char* FontFormatName(FontFormat format); // "fnt", "ttf", "otf"
std::optional<FontFormat> ParseFontFormat(std::string_view name);

struct FontPage {
    std::string file;          // the page's file name as the description names it
    AssetRef<Texture> texture; // its picture
};

class Font final : public Asset {
public:
    static constexpr AssetType TYPE = AssetType::Font;

    Font(std::string name, FontFormat format, std::vector<uint8_t> source, std::vector<FontPage> pages = {})
        : Asset(TYPE, std::move(name)), m_Format(format), m_Source(std::move(source)), m_Pages(std::move(pages)) {}

    FontFormat Format() const { return m_Format; }
    bool IsBitmapFont() const { return m_Format == FontFormat::BitmapFont; }
    // The .fnt description text, or the TrueType/OpenType file.
    const std::vector<uint8_t>& SourceBytes() const { return m_Source; }
    const std::vector<FontPage>& Pages() const { return m_Pages; }
    // The page picture of that file name, or null.
    Texture* FindPage(std::string_view file) const;
    size_t ByteSize() const override { return m_Source.size(); }

    // The page file names a bitmap-font description lists ("page id=0 file=\"x.png\""), in page
    // order; at most 1024. Throws std::runtime_error naming source on a malformed page line.
    static std::vector<std::string> PageFiles(std::string_view description, const std::string& source);

private:
    FontFormat m_Format;
    std::vector<uint8_t> m_Source;
    std::vector<FontPage> m_Pages;
};

} // namespace engine
