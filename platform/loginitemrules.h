#pragma once
// The rules of login items that need no system: autostart entry text, System Events
// scripts, matching by program path. Each system's platform file builds on them; the
// operations on our own item are services/loginitem.h.
#include <QString>
#include <QStringList>

namespace kestu::loginitem {

// ---- XDG autostart entries ----

// The user's autostart folder: $XDG_CONFIG_HOME/autostart, or ~/.config/autostart when
// the variable is unset or not an absolute path.
QString autostartFolder();

// Text of an autostart entry that starts `program` with no arguments.
QString desktopEntry(const QString &program);

struct DesktopEntry {
    QString program;       // first word of Exec, unquoted; empty when there is none
    bool enabled = false;  // an application entry that the session starts
};
// Reads the [Desktop Entry] group of an entry's text.
DesktopEntry parseDesktopEntry(const QString &text);

// ---- System Events (macOS) ----

// A text as an AppleScript string literal, quotes included.
QString appleScriptString(const QString &text);
QString listScript();
QString addScript(const QString &path);
QString removeScript(const QString &path);
// The listing script prints "path1, path2"; the paths, one per entry.
QStringList parseListing(const QString &output);

// ---- matching ----

// Whether two paths name the same program (cleaned; symbolic links followed when the
// program exists).
bool sameProgram(const QString &a, const QString &b);
bool listed(const QStringList &programs, const QString &program);

}  // namespace kestu::loginitem
