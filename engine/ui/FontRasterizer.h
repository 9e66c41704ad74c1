// One TrueType/OpenType face (the first face of a collection) read from bytes with FreeType, and
// glyphs rendered from it as 8-bit coverage bitmaps at a pixel size. Source sizes, pixel sizes and
// bitmap sizes are bounded; a file FreeType cannot read is a FontError naming the source.
// Thread rule: one thread at a time. Lifetime: owns its bytes and its face.
#pragma once

#include "engine/ui/CharacterInfo.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace engine {

class FontError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class FontRasterizer {
public:
    static constexpr size_t MAX_SOURCE_BYTES = 64u << 20;
    static constexpr int MAX_PIXEL_SIZE = 1024;
    static constexpr int MAX_BITMAP_SIDE = 1024;

    struct LineMetrics {
        float ascender = 0;
        float descender = 0; // negative below the baseline
        float lineHeight = 0;
    };
    struct GlyphBitmap {
        int width = 0;
        int height = 0;
        int left = 0; // pen to the bitmap's left edge
        int top = 0;  // baseline to the bitmap's top row, y up
        float advance = 0;
        std::vector<uint8_t> pixels; // rows top to bottom
    };

    FontRasterizer(std::string sourceName, std::vector<uint8_t> bytes);
    static std::unique_ptr<FontRasterizer> FromFile(const std::string& path);
    ~FontRasterizer();
    FontRasterizer(const FontRasterizer&) = delete;
    FontRasterizer& operator=(const FontRasterizer&) = delete;

    const std::string& SourceName() const { return m_SourceName; }
    std::string FamilyName() const;
    bool HasGlyph(char32_t ch) const;
    LineMetrics Metrics(int pixelSize);
    // Nothing when the face has no glyph for ch; FontError when FreeType fails on it.
    std::optional<GlyphBitmap> Render(char32_t ch, int pixelSize, FontStyle style);

private:
    struct Impl;
    // A face over bytes that impl keeps (a mapped file).
    FontRasterizer(std::string sourceName, std::unique_ptr<Impl> impl, const uint8_t* data, size_t size);
    void OpenFace(const uint8_t* data, size_t size);
    void SetPixelSize(int pixelSize);
    std::string m_SourceName;
    std::vector<uint8_t> m_Bytes;
    std::unique_ptr<Impl> m_Impl;
};

} // namespace engine
