// The root of a UI: widgets live below an object that carries a canvas. Holds no drawing state
// on this headless build; a presenter (the terminal view of the launcher) walks its widgets.
// Thread rule: main thread only. Lifetime: a component of its object.
#pragma once

#include "engine/scene/Component.h"

namespace engine {

class Canvas : public Cloneable<Canvas> {
public:
    int SortingOrder() const { return m_SortingOrder; }
    void SetSortingOrder(int order) { m_SortingOrder = order; }

private:
    int m_SortingOrder = 0;
};

} // namespace engine
