/*
 * Widens a widget's triangles so that an outline has room around the glyphs. OnStart gives the
 * widget a material of its own and turns on the canvas channels the extra vertex data needs;
 * _Refresh passes colour and width to the material and marks the vertices dirty. ModifyMesh then
 * pushes each vertex outward by OutlineWidth, shifts its texture coordinate to match and stores
 * the triangle's original texture rectangle in uv1 and uv2.
 */
#include "ui/OutlineEx.h"

#include "Core/assets/ResourceManager.h"
#include "engine/assets/BuiltinResources.h"
#include "engine/assets/ComponentRegistry.h"
#include "engine/core/Log.h"
#include "engine/runtime/Engine.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/VertexHelper.h"
#include "ui/OutlineShader.h"

#include <cmath>

namespace {

engine::Vector2 Xy(const engine::Vector3& v) { return {v.x, v.y}; }
engine::Vector2 Xy(const engine::Vector4& v) { return {v.x, v.y}; }

// A vector of length 0.00001 or less becomes the zero vector.
engine::Vector2 Normalized(engine::Vector2 v) {
    const float length = v.Length();
    return length > 0.00001f ? engine::Vector2(v.x / length, v.y / length) : engine::Vector2();
}

} // namespace

// m_Material is left out of the copy: each component owns one, and OnStart creates it.
OutlineEx::OutlineEx(const OutlineEx& other)
    : Cloneable(other), OutlineColor(other.OutlineColor), OutlineWidth(other.OutlineWidth) {}

OutlineEx::~OutlineEx() = default;

// One working list shared by all instances, which saves an allocation per rebuild. Its content
// means something only within a single ModifyMesh call, so two must not overlap.
std::vector<engine::UIVertex>& OutlineEx::m_VetexList() {
    static std::vector<engine::UIVertex> list;
    return list;
}

void OutlineEx::OnStart() {
    BaseMeshEffect::OnStart();
    engine::Log::Error(std::string("开始加载shader") + (ResourceManager::IsLoadByBundle ? "True" : "False"));

    // The shader is built in, so both loading modes find it in the built-in resources.
    auto& resources = GetEngine().GetService<engine::BuiltinResources>();
    // Must precede the load, which looks the shader up by name in these resources.
    OutlineShader::Install(resources);
    engine::AssetRef<engine::Shader> shader = resources.LoadAsset<engine::Shader>(OutlineShader::NAME);
    if (!shader) throw engine::MissingReferenceError("OutlineEx: the built-in shader \"OutlineEx_\" cannot be loaded");
    engine::Graphic* graphic = GetGraphic();
    if (!graphic) throw engine::MissingReferenceError("OutlineEx: its object has no widget to outline");
    m_Material = std::make_unique<engine::Material>(std::string(OutlineShader::NAME), shader);
    // The widget gets a reference made from the raw pointer, while m_Material keeps ownership.
    graphic->SetMaterial(engine::AssetRef<engine::Material>(m_Material.get()));

    engine::Canvas* canvas = graphic->GetCanvas();
    if (!canvas)
        throw engine::MissingReferenceError("OutlineEx: the widget \"" + GetGameObject().Name() +
                                            "\" is not under a canvas");
    // _SetNewPosAndUV writes uv1 and uv2, and the canvas has to pass these channels on to the
    // shader. Channels already on for other widgets are kept.
    const uint32_t wanted = engine::ADDITIONAL_CHANNELS_TEXCOORD1 | engine::ADDITIONAL_CHANNELS_TEXCOORD2;
    if ((canvas->AdditionalShaderChannels() & wanted) != wanted)
        canvas->SetAdditionalShaderChannels(canvas->AdditionalShaderChannels() | wanted);
    // Comes last, because it sets properties on the material assigned above.
    _Refresh();
}

void OutlineEx::_Refresh() {
    engine::Graphic* graphic = GetGraphic();
    if (!graphic) return;
    engine::Material* material = graphic->GetMaterial();
    material->SetColor(OutlineShader::COLOR_PROPERTY, OutlineColor);
    material->SetInt(OutlineShader::WIDTH_PROPERTY, OutlineWidth);
    // The width is also built into the vertex positions, so changing the material alone would not
    // be enough.
    graphic->SetVerticesDirty();
}

void OutlineEx::ModifyMesh(engine::VertexHelper& vh) {
    auto& list = m_VetexList();
    vh.GetUIVertexStream(list);
    _ProcessVertices();
    // Without this the original triangles would stay in the mesh beside the widened ones.
    vh.Clear();
    vh.AddUIVertexTriangleStream(list);
}

void OutlineEx::_ProcessVertices() {
    auto& list = m_VetexList();
    // Adding 3 to i avoids an unsigned wrap on an empty list, and leaves an incomplete triangle at
    // the end untouched.
    for (size_t i = 0; i + 3 <= list.size(); i += 3) {
        engine::UIVertex& p = list[i];
        engine::UIVertex& q = list[i + 1];
        engine::UIVertex& r = list[i + 2];

        const float minX = _Min(p.position.x, q.position.x, r.position.x);
        const float maxX = _Max(p.position.x, q.position.x, r.position.x);
        const float minY = _Min(p.position.y, q.position.y, r.position.y);
        const float maxY = _Max(p.position.y, q.position.y, r.position.y);
        const engine::Vector2 centre((minX + maxX) * 0.5f, (minY + maxY) * 0.5f);

        const engine::Vector2 pq = Xy(q.position) - Xy(p.position);
        const engine::Vector2 qr = Xy(r.position) - Xy(q.position);
        engine::Vector2 triX, triY, uvX, uvY;
        // Takes the edge with the more horizontal direction as X, whatever its length. For p
        // (0,0), q (0,10), r (20,10) the values are 0 and 1, so qr becomes X and pq becomes Y.
        if (std::fabs(Normalized(pq).x) > std::fabs(Normalized(qr).x)) {
            triX = pq;
            triY = qr;
            uvX = Xy(q.uv0) - Xy(p.uv0);
            uvY = Xy(r.uv0) - Xy(q.uv0);
        } else {
            triX = qr;
            triY = pq;
            uvX = Xy(r.uv0) - Xy(q.uv0);
            uvY = Xy(q.uv0) - Xy(p.uv0);
        }

        // Taken before the texture coordinates shift, so it bounds the part of the texture the
        // triangle originally covered.
        const engine::Vector2 uvMin = _Min(Xy(p.uv0), Xy(q.uv0), Xy(r.uv0));
        const engine::Vector2 uvMax = _Max(Xy(p.uv0), Xy(q.uv0), Xy(r.uv0));
        const engine::Vector4 uvOrigin(uvMin.x, uvMin.y, uvMax.x, uvMax.y);

        // p, q and r refer into the list and are overwritten here, so the centre, edges and
        // texture bounds above must all be computed first.
        p = _SetNewPosAndUV(p, OutlineWidth, centre, triX, triY, uvX, uvY, uvOrigin);
        q = _SetNewPosAndUV(q, OutlineWidth, centre, triX, triY, uvX, uvY, uvOrigin);
        r = _SetNewPosAndUV(r, OutlineWidth, centre, triX, triY, uvX, uvY, uvOrigin);
    }
}

engine::UIVertex OutlineEx::_SetNewPosAndUV(engine::UIVertex pVertex, int pOutLineWidth, engine::Vector2 pPosCenter,
                                            engine::Vector2 pTriangleX, engine::Vector2 pTriangleY,
                                            engine::Vector2 pUVX, engine::Vector2 pUVY, engine::Vector4 pUVOrigin) {
    const float w = static_cast<float>(pOutLineWidth);
    // Moves away from the centre of the bounding box on each axis. A coordinate exactly on the
    // centre counts as the lower side, so a triangle without width shifts left as a whole.
    const float xOff = pVertex.position.x > pPosCenter.x ? w : -w;
    const float yOff = pVertex.position.y > pPosCenter.y ? w : -w;
    pVertex.position.x += xOff;
    pVertex.position.y += yOff;

    // Texture per unit of length along each edge; the signs make the step independent of the
    // direction the edges run. An edge of zero length has no texture to step along.
    const float sx = pTriangleX.x > 0 ? 1.0f : -1.0f;
    const float sy = pTriangleY.y > 0 ? 1.0f : -1.0f;
    const float lengthX = pTriangleX.Length();
    const float lengthY = pTriangleY.Length();
    engine::Vector2 alongX, alongY;
    // In the triangle p (0,0), q (0,10), r (20,10) with texture coordinates (0,0), (0,0.5),
    // (1,0.5) and width 2, r moves to (22,12). Its steps are 1 / 20 * 2 = 0.1 and 0.5 / 10 * 2 =
    // 0.1, giving (1.1, 0.6).
    if (lengthX > 0) alongX = {pUVX.x / lengthX * xOff * sx, pUVX.y / lengthX * xOff * sx};
    if (lengthY > 0) alongY = {pUVY.x / lengthY * yOff * sy, pUVY.y / lengthY * yOff * sy};
    pVertex.uv0.x += alongX.x + alongY.x;
    pVertex.uv0.y += alongX.y + alongY.y;

    // All three vertices carry the same rectangle, minimum in uv1 and maximum in uv2, so
    // interpolation across the triangle leaves it constant.
    pVertex.uv1 = engine::Vector4(pUVOrigin.x, pUVOrigin.y, 0, 0);
    pVertex.uv2 = engine::Vector4(pUVOrigin.z, pUVOrigin.w, 0, 0);
    return pVertex;
}

float OutlineEx::_Min(float pA, float pB, float pC) {
    const float ab = pA < pB ? pA : pB;
    return ab < pC ? ab : pC;
}

float OutlineEx::_Max(float pA, float pB, float pC) {
    const float ab = pA > pB ? pA : pB;
    return ab > pC ? ab : pC;
}

// Works on each axis separately, so the result need not be one of the points: (0,5), (2,1) and
// (3,4) give (0,1).
engine::Vector2 OutlineEx::_Min(engine::Vector2 pA, engine::Vector2 pB, engine::Vector2 pC) {
    return {_Min(pA.x, pB.x, pC.x), _Min(pA.y, pB.y, pC.y)};
}

engine::Vector2 OutlineEx::_Max(engine::Vector2 pA, engine::Vector2 pB, engine::Vector2 pC) {
    return {_Max(pA.x, pB.x, pC.x), _Max(pA.y, pB.y, pC.y)};
}

void OutlineEx::RegisterType() {
    engine::ComponentRegistry::Instance()
        .Register<OutlineEx>("OutlineEx")
        .Field("OutlineColor", &OutlineEx::OutlineColor)
        .Field("OutlineWidth", &OutlineEx::OutlineWidth);
}
