// Lays a text out in a rectangle and makes its glyph quads: one quad of four vertices per visible
// glyph in text order (top-left, top-right, bottom-right, bottom-left); spaces and line breaks make
// none. Lines break at "\n" and, when wrapping, at the last space that fits (a longer word is cut
// between characters). At most MAX_GLYPHS characters are laid out.
// Thread rule: main thread (it may rasterize into a dynamic font). Lifetime: none.
#pragma once

#include "engine/core/Color.h"
#include "engine/core/Rect.h"
#include "engine/ui/CharacterInfo.h"

#include <string>
#include <string_view>

namespace engine {

class UIFont;
class VertexHelper;

enum class TextAnchor {
    UpperLeft,
    UpperCenter,
    UpperRight,
    MiddleLeft,
    MiddleCenter,
    MiddleRight,
    LowerLeft,
    LowerCenter,
    LowerRight
};
enum class HorizontalWrapMode { Wrap, Overflow };
enum class VerticalWrapMode { Truncate, Overflow };

struct TextGenerationSettings {
    UIFont* font = nullptr;
    int fontSize = 14;
    FontStyle fontStyle = FontStyle::Normal;
    float lineSpacing = 1.0f;
    TextAnchor alignment = TextAnchor::UpperLeft;
    HorizontalWrapMode horizontalOverflow = HorizontalWrapMode::Wrap;
    VerticalWrapMode verticalOverflow = VerticalWrapMode::Truncate;
    Color32 color{255, 255, 255, 255};
    Rect rect;
};

class TextGenerator {
public:
    static constexpr size_t MAX_GLYPHS = 16384;

    // Appends the quads to vh; returns false when the text was cut at MAX_GLYPHS.
    static bool Populate(std::u32string_view text, const TextGenerationSettings& settings, VertexHelper& vh);
    // UTF-8 to code points; a malformed sequence becomes U+FFFD.
    static std::u32string DecodeUtf8(std::string_view text, size_t maxChars = SIZE_MAX);
};

} // namespace engine
