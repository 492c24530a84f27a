/*
 * Works out window positions from plain rectangles and margins, and applies a centred, fixed size
 * to a window.
 */
#include "widgets/placement.h"

#include <QApplication>
#include <QDesktopWidget>
#include <QMainWindow>

namespace kestu {

QPoint bottomLeftFramePosition(const QRect &available, const QMargins &frame, const QSize &client)
{
    const int frameHeight = frame.top() + client.height() + frame.bottom();
    // QRect::bottom() would be one pixel less than this sum.
    const int bottom = available.y() + available.height();
    // With room from 0 to 1000, a frame 635 high goes to y = 365; one 1100 high would go to -100
    // and is held at 0.
    return QPoint(available.x(), qMax(available.y(), bottom - frameHeight));
}

QMargins frameMargins(const QRect &frameGeometry, const QRect &geometry)
{
    return QMargins(geometry.left() - frameGeometry.left(), geometry.top() - frameGeometry.top(),
                    frameGeometry.right() - geometry.right(), frameGeometry.bottom() - geometry.bottom());
}

void placeFixedCentred(QMainWindow *window, int width, int height)
{
    const QRect desktop = QApplication::desktop()->frameGeometry();
    const int x = (desktop.width() - width) / 2;
    const int y = (desktop.height() - height) / 2;
    window->setGeometry(x, y, width, height);
    window->setFixedSize(width, height);
}

}  // namespace kestu
