#pragma once
#include <QString>

namespace kestu {
// Appends one line to the main window's log pane; does nothing before the pane exists.
void log(const QString &line);
}
