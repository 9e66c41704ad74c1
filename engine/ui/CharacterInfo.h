// One entry of a font's character table: the character code, its rectangle in the font texture
// (fractions, y up from the bottom; a negative height reaches down from the top edge), its
// rectangle in pixels relative to the pen on the baseline (y up), the advance, the size and
// style it was made for (size 0: any) and whether it is stored rotated in the texture.
// Thread rule: plain value. Lifetime: value.
#pragma once

#include "engine/core/Rect.h"

namespace engine {

enum class FontStyle { Normal = 0, Bold = 1, Italic = 2, BoldAndItalic = 3 };

struct CharacterInfo {
    int index = 0;
    Rect uv;
    Rect vert;
    float advance = 0;
    int size = 0;
    FontStyle style = FontStyle::Normal;
    bool flipped = false;
};

} // namespace engine
