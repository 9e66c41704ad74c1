/*
 * Shifts whole glyph quads sideways by their index in the mesh, four vertices at a time. The
 * alignment is read from the text widget on each call and decides how much of the run's total
 * widening is taken off every shift.
 */
#include "ui/TextSpacing.h"

#include "engine/assets/ComponentRegistry.h"
#include "engine/scene/GameObject.h"
#include "engine/ui/Text.h"
#include "engine/ui/UIVertex.h"
#include "engine/ui/VertexHelper.h"

void TextSpacing::OnAwake() {
    if (!GetGameObject().GetComponent<engine::Text>()) GetGameObject().AddComponent<engine::Text>();
    BaseMeshEffect::OnAwake();
}

TextSpacing::HorizontalAligmentType TextSpacing::Classify() const {
    const engine::Text* text = GetGameObject().GetComponent<engine::Text>();
    // Without a text widget the run counts as left aligned.
    switch (text ? text->Alignment() : engine::TextAnchor::UpperLeft) {
    case engine::TextAnchor::UpperLeft:
    case engine::TextAnchor::MiddleLeft:
    case engine::TextAnchor::LowerLeft: return HorizontalAligmentType::Left;
    case engine::TextAnchor::UpperCenter:
    case engine::TextAnchor::MiddleCenter:
    case engine::TextAnchor::LowerCenter: return HorizontalAligmentType::Center;
    default: return HorizontalAligmentType::Right;
    }
}

void TextSpacing::ModifyMesh(engine::VertexHelper& vh) {
    if (!IsActive() || vh.CurrentVertCount() < 4 || fSpacing == 0.0f) return;
    const HorizontalAligmentType alignment = Classify();
    // Integer division leaves vertices beyond the last full quad unmoved.
    const int glyphs = vh.CurrentVertCount() / 4;
    // There is one gap fewer than glyphs: 3 glyphs with a spacing of 2 give a span of 4, so the
    // shifts are 0, 2, 4 for left, -2, 0, 2 for centre and -4, -2, 0 for right.
    const float span = fSpacing * static_cast<float>(glyphs - 1);
    engine::UIVertex v;
    for (int i = 0; i < glyphs; ++i) {
        float shift = fSpacing * static_cast<float>(i);
        if (alignment == HorizontalAligmentType::Center)
            shift -= span * 0.5f;
        else if (alignment == HorizontalAligmentType::Right)
            shift -= span;
        for (int k = 4 * i; k < 4 * i + 4; ++k) {
            vh.PopulateUIVertex(v, k);
            v.position.x += shift;
            vh.SetUIVertex(v, k);
        }
    }
}

void TextSpacing::RegisterType() {
    engine::ComponentRegistry::Instance()
        .Register<TextSpacing>("TextSpacing")
        .Field("fSpacing", &TextSpacing::fSpacing)
        .Requires("Text");
}
