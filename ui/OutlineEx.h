// A mesh effect for text that draws an outline in one pass: every glyph quad grows outward by
// OutlineWidth along both axes, its texture coordinates grow at the glyph's own texels per unit, and
// the glyph's unexpanded texture rectangle goes to uv1 and uv2 for the "OutlineEx_" shader. On its
// first frame it gives the widget its own material of that shader with OutlineColor and
// OutlineWidth and switches on the canvas's uv1 and uv2 channels; later changes of the colour are
// not pushed to the material. It ignores its own active state. Thread rule: main thread only; one
// working list is shared by all outline effects. Lifetime: a component; the material dies with it.
#pragma once

#include "engine/assets/Material.h"
#include "engine/core/Color.h"
#include "engine/core/Math.h"
#include "engine/ui/BaseMeshEffect.h"
#include "engine/ui/UIVertex.h"

#include <memory>
#include <vector>

class OutlineEx : public engine::Cloneable<OutlineEx, engine::BaseMeshEffect> {
public:
    static constexpr int MAX_EDITOR_WIDTH = 6;

    OutlineEx() = default;
    // A copy makes its own material on its first frame.
    OutlineEx(const OutlineEx& other);
    ~OutlineEx() override;

    engine::Color OutlineColor = engine::Color::White();
    int OutlineWidth = 0;

    void ModifyMesh(engine::VertexHelper& vh) override;

    static void RegisterType();

protected:
    void OnStart() override;

private:
    void _Refresh();
    void _ProcessVertices();
    static engine::UIVertex _SetNewPosAndUV(engine::UIVertex pVertex, int pOutLineWidth, engine::Vector2 pPosCenter,
                                            engine::Vector2 pTriangleX, engine::Vector2 pTriangleY,
                                            engine::Vector2 pUVX, engine::Vector2 pUVY, engine::Vector4 pUVOrigin);
    static float _Min(float pA, float pB, float pC);
    static float _Max(float pA, float pB, float pC);
    static engine::Vector2 _Min(engine::Vector2 pA, engine::Vector2 pB, engine::Vector2 pC);
    static engine::Vector2 _Max(engine::Vector2 pA, engine::Vector2 pB, engine::Vector2 pC);

    static std::vector<engine::UIVertex>& m_VetexList();

    std::unique_ptr<engine::Material> m_Material;
};
