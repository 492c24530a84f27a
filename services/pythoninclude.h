#pragma once
// The web server's Python include: one line of its configuration, active or commented
// out. The rules work on whole lines, so a longer line that merely contains the include
// text is left alone.
#include <QByteArray>
#include <QString>

namespace kestu::pythoninclude {

// The rules work on bytes: the rest of the file, whatever its encoding, stays as it is.
QByteArray activeLine();    // Include "{$path}/python/python.conf"
QByteArray inactiveLine();  // the same, commented out with "#"

struct State {
    int active = 0;    // lines that include the Python configuration
    int inactive = 0;  // commented-out include lines
    bool enabled() const { return active > 0; }
};
State inspect(const QByteArray &text);

// The configuration text with the include switched on or off:
// on: an active line stays; else every commented-out include line becomes active; else
//     "#Python" and the active line are appended;
// off: every active line is commented out; else an existing commented-out line stays;
//      else "#Python" and the commented-out line are appended.
QByteArray switched(const QByteArray &text, bool on);

// The file the switch edits and the one the consistency check reads (under the root).
QString configPath();       // <root>/conf/httpd.conf
QString checkConfigPath();  // <root>/apps/apache/kestu/httpd.conf
QString restartFlagPath();  // <root>/kestu/data/restart

// Switches the include in configPath(), replacing the file in one step, and raises the
// restart flag when the web server runs. False, with a reason, when the file could not
// be read or replaced; it is then left as it was.
bool apply(bool on, QString *error = nullptr);

}  // namespace kestu::pythoninclude
