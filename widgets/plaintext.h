#pragma once
// Names from the catalogue, the registry, a descriptor or a server answer are shown as they
// are written. Labels that show them are made Qt::PlainText where they are created, the log
// pane and message boxes take plain text; a tool tip has no such switch, so it goes through here.
// A name may be long: where it has a place of fixed width it is cut with "…", and its tool
// tip breaks it into lines that stay within the screen.
#include <QString>
#include <QStringList>

class QAbstractButton;
class QFont;
class QLabel;
class QWidget;

namespace kestu {

// The text as a tool tip shows it literally: unchanged when Qt would not take it for rich
// text, else converted to rich text that displays exactly these characters.
QString plainToolTip(const QString &text);

// The text in lines of at most `width` pixels of `font`: each line of the text is broken at
// the last space that lets it fit (the space goes), else between two characters. A line
// always holds at least one character.
QStringList linesWithin(const QFont &font, const QString &text, int width);

// The text in lines for rich text, which Qt wraps itself where a line may break: only a run
// between two such places that is wider than `width` pixels of `font` is broken, as
// linesWithin() breaks it; the rest is left to Qt.
QStringList runsWithin(const QFont &font, const QString &text, int width);

// plainToolTip() of the text broken into lines of at most `width` pixels of `font`.
QString plainToolTip(const QString &text, const QFont &font, int width);

// The room of a tool tip's line for `widget`, in the tool tip font: as wide as Qt wraps a tool
// tip (80 average characters) and never wider than the screen the widget is on.
int toolTipWidth(const QWidget *widget);

// The same for a tool tip of `widget`, in lines of toolTipWidth().
QString plainToolTip(const QString &text, const QWidget *widget);

// A button text that shows `text` as written: an "&" there is part of the name, not a
// shortcut marker.
QString plainButtonText(const QString &text);

// Shows `name` in `label` as plain text, cut with "…" to the room the label has once styled;
// when it is cut, `toolTip` (the name when empty) becomes the label's tool tip. True when cut.
bool showCutName(QLabel *label, const QString &name, const QString &toolTip = QString());

// The same for a button that is to be at most `width` pixels wide, its indicator, icon and
// margins as its size hint counts them: a layout then gives it room for what it shows.
bool showCutName(QAbstractButton *button, const QString &name, int width, const QString &toolTip = QString());

}  // namespace kestu
