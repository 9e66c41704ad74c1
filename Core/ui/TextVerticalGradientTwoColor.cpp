/*
 * Recolours a text mesh at each rebuild. ModifyMesh pulls the vertices out as a flat triangle
 * list, ModifyVertices paints them in groups of six, one group per glyph, and the result replaces
 * the old mesh content. An inactive effect leaves the mesh as it was.
 */
#include "Core/ui/TextVerticalGradientTwoColor.h"

#include "engine/assets/ComponentRegistry.h"
#include "engine/scene/GameObject.h"
#include "engine/ui/Text.h"
#include "engine/ui/VertexHelper.h"

void TextVerticalGradientTwoColor::OnAwake() {
    if (!GetGameObject().GetComponent<engine::Text>()) GetGameObject().AddComponent<engine::Text>();
    BaseMeshEffect::OnAwake();
}

void TextVerticalGradientTwoColor::ModifyMesh(engine::VertexHelper& vh) {
    if (!IsActive()) return;
    std::vector<engine::UIVertex> list;
    // Just a starting capacity: a quad's 4 vertices become 6 in the triangle list, so the vector
    // may still grow.
    list.reserve(static_cast<size_t>(vh.CurrentVertCount()));
    vh.GetUIVertexStream(list);
    ModifyVertices(list);
    vh.Clear();
    vh.AddUIVertexTriangleStream(list);
}

void TextVerticalGradientTwoColor::ModifyVertices(std::vector<engine::UIVertex>& verts) const {
    const engine::Color32 top = colorTop.ToColor32();
    const engine::Color32 bottom = colorBottom.ToColor32();
    // A glyph's triangles are its corners 0, 1, 2 and 2, 3, 0: top-left, top-right, bottom-right,
    // bottom-right, bottom-left, top-left.
    const engine::Color32 pattern[6] = {top, top, bottom, bottom, bottom, top};
    // A length that is no multiple of six is harmless: with 8 vertices the second round paints 6
    // and 7, and setColor ignores 8 to 11.
    for (size_t i = 0; i < verts.size(); i += 6)
        for (size_t k = 0; k < 6; ++k) setColor(verts, i + k, pattern[k]);
}

void TextVerticalGradientTwoColor::setColor(std::vector<engine::UIVertex>& verts, size_t index, engine::Color32 c) {
    if (index >= verts.size()) return;
    verts[index].color = c;
}

void TextVerticalGradientTwoColor::RegisterType() {
    engine::ComponentRegistry::Instance()
        .Register<TextVerticalGradientTwoColor>("TextVerticalGradientTwoColor")
        .Field("colorTop", &TextVerticalGradientTwoColor::colorTop)
        .Field("colorBottom", &TextVerticalGradientTwoColor::colorBottom)
        .Requires("Text");
}
