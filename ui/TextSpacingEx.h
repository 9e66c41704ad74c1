// A mesh effect for text: widens the gaps between the glyphs of each line by spacing_x and moves
// each further line down by spacing_y. Lines are told apart by glyph positions: a glyph whose left
// edge is not more than 10 units right of the line's first glyph begins a new line. All lines grow
// to the right whatever the alignment. The working list lives as long as the component.
// Thread rule: main thread only. Lifetime: a component beside the text widget.
#pragma once

#include "engine/ui/BaseMeshEffect.h"
#include "engine/ui/UIVertex.h"

#include <memory>
#include <vector>

class TextSpacingEx : public engine::Cloneable<TextSpacingEx, engine::BaseMeshEffect> {
public:
    static constexpr int VERTEXT_RANGE = 6;

    TextSpacingEx() = default;
    TextSpacingEx(const TextSpacingEx& other);

    float SpacingX() const { return spacing_x; }
    void SetSpacingX(float spacing) { spacing_x = spacing; }
    // Not kept with the scene: only code sets it.
    float SpacingY() const { return spacing_y; }
    void SetSpacingY(float spacing) { spacing_y = spacing; }

    void ModifyMesh(engine::VertexHelper& vh) override;

    static void RegisterType();

private:
    // Left edge of the glyph whose vertices start at first (a non-number when one x is not a number).
    float LeftEdge(size_t first) const;
    void ShiftGlyph(size_t first, const engine::Vector3& offset);

    float spacing_x = 0;
    float spacing_y = 0;
    std::unique_ptr<std::vector<engine::UIVertex>> mVertexList;
};
