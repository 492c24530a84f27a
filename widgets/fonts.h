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

// `text` as it fits in `width` pixels of `font`: whole when it fits, else its longest
// beginning that fits with "…" after it (a space before the cut goes), or "…" alone.
QString elidedToWidth(const QFont &font, const QString &text, int width);

// Installs the application font and maps the named families onto the installed ones.
// Runs once, after the application object exists and before any window is built.
void installFonts();

}  // namespace kestu
