#pragma once
// The login item that starts the panel when the user logs in: the rules that need no
// system (autostart entry text, System Events scripts, matching by program path) and the
// operations on our own item, which go through the platform layer.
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

// ---- our own login item ----

QString ownProgram();
// The programs of the user's login items.
QStringList items();
bool isPresent();
// Adding an item that is there already adds no second one.
bool add(QString *error = nullptr);
bool remove(QString *error = nullptr);

}  // namespace kestu::loginitem
