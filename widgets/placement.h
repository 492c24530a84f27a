#pragma once
// Where a window goes on the screen, counted with the frame the window manager adds to it.
#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

class QMainWindow;

namespace kestu {

// The frame's top-left corner (what QWidget::move places) that puts the whole window, frame
// included, in the bottom-left corner of `available`. `client` is the window's size without
// its frame and `frame` the margins around it (none until the window is shown under a window
// manager). A window taller than the room keeps its top, title bar included, on the screen.
QPoint bottomLeftFramePosition(const QRect &available, const QMargins &frame, const QSize &client);

// The margins of a top-level window's frame as Qt knows them so far.
QMargins frameMargins(const QRect &frameGeometry, const QRect &geometry);

// Gives the window this fixed size, centred on the desktop.
void placeFixedCentred(QMainWindow *window, int width, int height);

}  // namespace kestu
