// A mesh effect for text: widens the gaps between neighbouring glyphs by fSpacing, treating all
// glyphs of the mesh as one run and keeping it anchored by the text's horizontal alignment (the
// first glyph stays for left, the last for right, the middle of the run for centre). Edits the
// vertices in place. Adding it adds a text widget when there is none.
// Thread rule: main thread only. Lifetime: a component beside the text widget.
#pragma once

#include "engine/ui/BaseMeshEffect.h"

class TextSpacing : public engine::Cloneable<TextSpacing, engine::BaseMeshEffect> {
public:
    enum class HorizontalAligmentType { Left = 0, Center = 1, Right = 2 };

    float fSpacing = 1.0f;

    void ModifyMesh(engine::VertexHelper& vh) override;

    static void RegisterType();

protected:
    void OnAwake() override;

private:
    HorizontalAligmentType Classify() const;
};
