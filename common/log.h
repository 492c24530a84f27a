#pragma once
#include <QString>

namespace kestu {
// Appends one line to the main window's log pane. A line from another thread is handed to
// the GUI thread; a line from before the pane exists is kept and shown once it does.
void log(const QString &line);
// Shows the kept lines in the pane (the window calls it once the pane is there).
void showPendingLog();
}
