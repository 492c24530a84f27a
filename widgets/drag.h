#pragma once
// Moving a window by dragging its body: the one rule every draggable window uses.
#include <QMouseEvent>
#include <QPoint>
#include <QWidget>

namespace kestu {

// The pointer's offset from the window's frame corner (which move() places), in whole pixels.
inline QPoint dragOffsetAt(const QWidget *window, const QMouseEvent *press)
{
    return (press->screenPos() - QPointF(window->pos())).toPoint();
}

// Moves the window so that the pointer keeps the offset taken at the press.
inline void dragWindow(QWidget *window, const QMouseEvent *move, const QPoint &offset)
{
    window->move(move->screenPos().toPoint() - offset);
}

}  // namespace kestu
