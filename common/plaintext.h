#pragma once
// Names from the catalogue, the registry, a descriptor or a server answer are shown as they
// are written. Labels that show them are made Qt::PlainText where they are created, the log
// pane and message boxes take plain text; a tool tip has no such switch, so it goes through here.
#include <QString>

namespace kestu {

// The text as a tool tip shows it literally: unchanged when Qt would not take it for rich
// text, else converted to rich text that displays exactly these characters.
QString plainToolTip(const QString &text);

}  // namespace kestu
