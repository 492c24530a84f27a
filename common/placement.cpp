/*
 * Computes where a window goes so that its whole frame, not just its client area, sits at the
 * bottom left of the available area.
 */
#include "common/placement.h"

namespace kestu {

QPoint bottomLeftFramePosition(const QRect &available, const QMargins &frame, const QSize &client)
{
    const int frameHeight = frame.top() + client.height() + frame.bottom();
    // Not QRect::bottom(), which is one less than y plus height.
    const int bottom = available.y() + available.height();
    // A frame taller than the area starts at its top and overflows below.
    return QPoint(available.x(), qMax(available.y(), bottom - frameHeight));
}

QMargins frameMargins(const QRect &frameGeometry, const QRect &geometry)
{
    return QMargins(geometry.left() - frameGeometry.left(), geometry.top() - frameGeometry.top(),
                    frameGeometry.right() - geometry.right(), frameGeometry.bottom() - geometry.bottom());
}

}  // namespace kestu
