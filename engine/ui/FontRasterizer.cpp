/*
 * Opens a font face with FreeType and renders single glyphs into bitmaps of its own. The bytes
 * come either from a vector or from a file mapped by FromFile, and both ways end in OpenFace,
 * which rejects faces that later calls could not use. Metrics and Render set the pixel size on the
 * shared face before reading from it, so their calls change common state. Failures of FreeType
 * surface as FontError through Check, while a glyph that is absent or unsuitable is an empty
 * result.
 */
#include "engine/ui/FontRasterizer.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>

namespace engine {

namespace {

const char* FreeTypeMessage(FT_Error code) {
// clang-format off
#undef FTERRORS_H_
// FreeType's error header expands these three macros around its list of codes, which here builds a
// switch with one case per error. Its include guard is undefined first, because the header was
// already read through the main FreeType header and would otherwise expand to nothing.
#define FT_ERROR_START_LIST switch (code) {
#define FT_ERRORDEF(e, v, s) \
    case v:                  \
        return s;
#define FT_ERROR_END_LIST }
#include FT_ERRORS_H
    // clang-format on
    return "unknown FreeType error";
}

void Check(FT_Error code, const std::string& source, const char* what) {
    if (code) throw FontError("font " + source + ": " + what + ": " + FreeTypeMessage(code));
}

// FreeType's 26.6 fixed point has 64 units to a pixel, so 96 becomes 1.5.
float FromFixed(FT_Pos value) { return static_cast<float>(value) / 64.0f; }

} // namespace

struct FontRasterizer::Impl {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    int pixelSize = 0;
    // A font file read in place: its pages come from the file as glyphs need them, so a system
    // font of several MiB costs no heap. System fonts are replaced by rename, never rewritten in
    // place, so the mapped file does not shrink under it.
    void* mapping = nullptr;
    size_t mappingSize = 0;
    // The order matters: the face belongs to the library and reads from the mapping, so the
    // mapping goes last. Null checks cover an Impl whose opening stopped halfway.
    ~Impl() {
        if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
        if (mapping) ::munmap(mapping, mappingSize);
    }
};

FontRasterizer::FontRasterizer(std::string sourceName, std::vector<uint8_t> bytes)
    : m_SourceName(std::move(sourceName)), m_Bytes(std::move(bytes)), m_Impl(std::make_unique<Impl>()) {
    // FreeType reads these bytes in place, so m_Bytes must stay unchanged while the face lives. It
    // is declared before m_Impl and is therefore destroyed after it.
    OpenFace(m_Bytes.data(), m_Bytes.size());
}

FontRasterizer::FontRasterizer(std::string sourceName, std::unique_ptr<Impl> impl, const uint8_t* data, size_t size)
    : m_SourceName(std::move(sourceName)), m_Impl(std::move(impl)) {
    OpenFace(data, size);
}

void FontRasterizer::OpenFace(const uint8_t* data, size_t size) {
    if (size == 0) throw FontError("font " + m_SourceName + " is empty");
    if (size > MAX_SOURCE_BYTES)
        throw FontError("font " + m_SourceName + " is larger than " + std::to_string(MAX_SOURCE_BYTES >> 20) + " MiB");
    Check(FT_Init_FreeType(&m_Impl->library), m_SourceName, "cannot start FreeType");
    Check(FT_New_Memory_Face(m_Impl->library, data, static_cast<FT_Long>(size), 0, &m_Impl->face), m_SourceName,
          "cannot read the face");
    // Glyphs are rendered from outlines at arbitrary sizes, which a bitmap-only face cannot offer.
    if (!(m_Impl->face->face_flags & FT_FACE_FLAG_SCALABLE))
        throw FontError("font " + m_SourceName + " has no scalable outlines");
    // HasGlyph and Render look characters up by code point, which needs the Unicode map selected.
    if (FT_Select_Charmap(m_Impl->face, FT_ENCODING_UNICODE) != 0)
        throw FontError("font " + m_SourceName + " has no Unicode character map");
}

std::unique_ptr<FontRasterizer> FontRasterizer::FromFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw FontError("font " + path + ": " + std::strerror(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw FontError("font " + path + " is not a regular file");
    }
    const auto size = static_cast<uint64_t>(st.st_size);
    // Checked before mapping, since mmap refuses a length of zero.
    if (size == 0 || size > MAX_SOURCE_BYTES) {
        ::close(fd);
        throw FontError(
            "font " + path +
            (size == 0 ? " is empty" : " is larger than " + std::to_string(MAX_SOURCE_BYTES >> 20) + " MiB"));
    }
    void* mapping = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    // Saved at once because close may overwrite errno. The mapping remains valid after the
    // descriptor is closed.
    const int mapError = errno;
    ::close(fd);
    if (mapping == MAP_FAILED) throw FontError("font " + path + ": cannot map it: " + std::strerror(mapError));
    auto impl = std::make_unique<Impl>();
    // The Impl owns the mapping before the face is opened, so an exception from OpenFace still
    // unmaps the file.
    impl->mapping = mapping;
    impl->mappingSize = size;
    return std::unique_ptr<FontRasterizer>(
        new FontRasterizer(path, std::move(impl), static_cast<const uint8_t*>(mapping), size));
}

FontRasterizer::~FontRasterizer() = default;

std::string FontRasterizer::FamilyName() const {
    const char* name = m_Impl->face->family_name;
    return name ? std::string(name).substr(0, 256) : std::string();
}

bool FontRasterizer::HasGlyph(char32_t ch) const { return FT_Get_Char_Index(m_Impl->face, ch) != 0; }

void FontRasterizer::SetPixelSize(int pixelSize) {
    pixelSize = std::clamp(pixelSize, 1, MAX_PIXEL_SIZE);
    // Skips FreeType when the size is already set. The initial 0 lies below the clamped range, so
    // the first call goes through.
    if (pixelSize == m_Impl->pixelSize) return;
    Check(FT_Set_Pixel_Sizes(m_Impl->face, 0, static_cast<FT_UInt>(pixelSize)), m_SourceName, "cannot set the size");
    m_Impl->pixelSize = pixelSize;
}

FontRasterizer::LineMetrics FontRasterizer::Metrics(int pixelSize) {
    SetPixelSize(pixelSize);
    const FT_Size_Metrics& m = m_Impl->face->size->metrics;
    LineMetrics out{FromFixed(m.ascender), FromFixed(m.descender), FromFixed(m.height)};
    // Broken tables can claim anything; keep the metrics near the size asked for.
    const float limit = static_cast<float>(pixelSize) * 4.0f;
    // At 20 pixels, values beyond 80 either way are replaced, giving an ascender of 16, a
    // descender of -4 and a line height of 24.
    auto sane = [&](float v, float fallback) { return std::isfinite(v) && std::fabs(v) <= limit ? v : fallback; };
    out.ascender = sane(out.ascender, static_cast<float>(pixelSize) * 0.8f);
    out.descender = sane(out.descender, -static_cast<float>(pixelSize) * 0.2f);
    out.lineHeight = sane(out.lineHeight, static_cast<float>(pixelSize) * 1.2f);
    if (out.lineHeight <= 0) out.lineHeight = static_cast<float>(pixelSize) * 1.2f;
    return out;
}

std::optional<FontRasterizer::GlyphBitmap> FontRasterizer::Render(char32_t ch, int pixelSize, FontStyle style) {
    FT_UInt index = FT_Get_Char_Index(m_Impl->face, ch);
    if (index == 0) return std::nullopt;
    SetPixelSize(pixelSize);
    const bool italic = style == FontStyle::Italic || style == FontStyle::BoldAndItalic;
    const bool bold = style == FontStyle::Bold || style == FontStyle::BoldAndItalic;
    FT_Matrix shear{0x10000, italic ? 0x0366A : 0, 0, 0x10000}; // about 12 degrees of slant
    // The transform stays on the face between calls, so upright styles must pass null to clear the
    // slant of an earlier italic glyph.
    FT_Set_Transform(m_Impl->face, italic ? &shear : nullptr, nullptr);
    Check(FT_Load_Glyph(m_Impl->face, index, FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING), m_SourceName,
          "cannot load a glyph");
    FT_GlyphSlot slot = m_Impl->face->glyph;
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return std::nullopt;
    // The strength is in 1/64 pixel and grows with the size, but is at least one pixel: at 48
    // pixels 48 * 64 / 24 is 128, two pixels, while at 16 the 42 is raised to 64.
    if (bold) FT_Outline_Embolden(&slot->outline, std::max<FT_Pos>(64, m_Impl->pixelSize * 64 / 24));
    Check(FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL), m_SourceName, "cannot render a glyph");
    const FT_Bitmap& bm = slot->bitmap;
    // An oversized glyph counts as absent instead of raising an error.
    if (bm.width > static_cast<unsigned>(MAX_BITMAP_SIDE) || bm.rows > static_cast<unsigned>(MAX_BITMAP_SIDE) ||
        bm.pixel_mode != FT_PIXEL_MODE_GRAY)
        return std::nullopt;
    GlyphBitmap out;
    out.width = static_cast<int>(bm.width);
    out.height = static_cast<int>(bm.rows);
    out.left = slot->bitmap_left;
    out.top = slot->bitmap_top;
    out.advance = FromFixed(slot->advance.x);
    if (!std::isfinite(out.advance) || std::fabs(out.advance) > static_cast<float>(MAX_PIXEL_SIZE) * 4) out.advance = 0;
    out.pixels.resize(static_cast<size_t>(out.width) * out.height);
    for (int y = 0; y < out.height; ++y) {
        // Rows are copied one at a time because the pitch may include padding. A negative pitch
        // means the bottom row comes first in memory, so with a height of 3 output row 0 is read
        // from memory row 2. The copy is needed because the next glyph loaded reuses the slot.
        const unsigned char* row = bm.pitch >= 0 ? bm.buffer + static_cast<ptrdiff_t>(y) * bm.pitch
                                                 : bm.buffer + static_cast<ptrdiff_t>(out.height - 1 - y) * -bm.pitch;
        std::memcpy(&out.pixels[static_cast<size_t>(y) * out.width], row, static_cast<size_t>(out.width));
    }
    return out;
}

} // namespace engine
