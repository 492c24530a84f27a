#pragma once
// The typefaces the windows are drawn in, chosen once for the whole program.
//
// The windows are laid out in pixels, so their texts are sized in pixels too: a label then
// holds its text whatever the screen's DPI. The families the window texts name ("MS Shell
// Dlg 2", "Lucida Grande", "Times New Roman") are not installed on Linux; they are mapped here
// onto the families below, which Debian ships in fonts-liberation2.
#include <QFont>
#include <QString>

namespace kestu {

QString sansFontFamily();   // body text
QString serifFontFamily();  // the footer's links

// The largest pixel size, from `largest` down to `smallest`, at which `text` set in `font` is
// at most `width` pixels wide; `smallest` when even that is wider.
int fittingPixelSize(QFont font, const QString &text, int width, int largest, int smallest);

// Installs the application font and maps the named families onto the installed ones.
// Runs once, after the application object exists and before any window is built.
void installFonts();

}  // namespace kestu
