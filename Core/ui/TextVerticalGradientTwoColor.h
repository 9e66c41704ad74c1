// A mesh effect for text: paints every glyph with a vertical two-colour gradient over its own
// height, its top corners in colorTop and its bottom corners in colorBottom (replacing the text's
// colour). The colours are read at every rebuild. Adding it adds a text widget when there is none.
// Thread rule: main thread only. Lifetime: a component beside the text widget.
#pragma once

#include "engine/core/Color.h"
#include "engine/ui/BaseMeshEffect.h"
#include "engine/ui/UIVertex.h"

#include <vector>

class TextVerticalGradientTwoColor : public engine::Cloneable<TextVerticalGradientTwoColor, engine::BaseMeshEffect> {
public:
    engine::Color colorTop{1, 0, 0, 1};
    engine::Color colorBottom{0, 1, 0, 1};

    void ModifyMesh(engine::VertexHelper& vh) override;

    static void RegisterType();

protected:
    void OnAwake() override;

private:
    void ModifyVertices(std::vector<engine::UIVertex>& verts) const;
    // Replaces the colour of verts[index]; an index past the end is left alone.
    static void setColor(std::vector<engine::UIVertex>& verts, size_t index, engine::Color32 c);
};
