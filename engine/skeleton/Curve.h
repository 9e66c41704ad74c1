// The easing of one segment between two keys of a timeline: straight (linear), holding the
// first key's value until the next key (stepped), or a cubic Bezier from (0,0) to (1,1) with
// two control points whose x lies in [0, 1], so the curve is a function of time.
// Thread rule: plain value. Lifetime: value, stored in its key.
#pragma once

namespace engine {

class Curve {
public:
    enum class Type { Linear, Stepped, Bezier };

    static Curve Linear() { return {}; }
    static Curve Stepped() {
        Curve c;
        c.m_Type = Type::Stepped;
        return c;
    }
    // cx1 and cx2 must lie in [0, 1]; the reader refuses other values.
    static Curve Bezier(float cx1, float cy1, float cx2, float cy2);

    Type GetType() const { return m_Type; }
    // The eased fraction of the value change at fraction x (0..1) of the segment's time.
    float Apply(float x) const;

private:
    Type m_Type = Type::Linear;
    float m_Cx1 = 0, m_Cy1 = 0, m_Cx2 = 1, m_Cy2 = 1;
};

} // namespace engine
