#pragma once

#include <QtCore/QPointF>

// A view that cannot be scrolled by moving it adopts this: it draws its content shifted by the scroll offset
// instead. Main thread only.
class TWOffsetInsteadOfBoundsScrolling {
public:
    virtual ~TWOffsetInsteadOfBoundsScrolling() = default;
    virtual QPointF scrollOffset() const = 0;
    virtual void setScrollOffset(const QPointF &offset) = 0;
};
