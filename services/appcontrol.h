#pragma once
// Starting and stopping one app by its folder name: the one operation behind the main
// window's rows and the package jobs of the apps manager. It picks the package's own
// script, the descriptor's command or the pid file, and starts it without waiting.
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>

#include "platform/platform.h"

class QProcess;

namespace kestu {

// How a start or stop request ended before anything was awaited.
enum class AppCommandResult {
    Started,      // a script, command or kill is on its way
    NoAdmin,      // service mode without administrator access: nothing ran
    NoPassword,   // the command needs the password and none is known: nothing ran
    NothingToDo,  // no command, or no usable pid in the pid file
};

// Called when a command needs the administrator password and Kestu::pwd is empty;
// true when the caller may go on (the password is there now).
using PasswordCheck = std::function<bool()>;

// Stops the app: the pid file when the stop command asks for it (the checked stop of
// services/pidstop.h; *refusal says why nothing was signalled), else its package's
// "stop.sh" (quoted for bash), else the stop command through bash with the password on
// standard input. `process` is the caller's (a row's stop process) or, when null, one
// that deletes itself.
AppCommandResult stopAppByName(const QString &folder, QProcess *process, const PasswordCheck &passwordReady,
                               QString *refusal = nullptr);

// Starts the app: its package's "start.sh", else the descriptor's command for the action
// ("Started" or "Restarted"), which waits for the password only when it uses it.
AppCommandResult startAppByName(const QString &folder, QProcess *process, const PasswordCheck &passwordReady,
                                const QString &action = QStringLiteral("Started"));

// The process names that show an app runs: its descriptor's "process" entries.
QStringList appProcessNames(const QString &folder);

// Whether any of the names runs in this snapshot of the process table.
bool anyProcessRunning(const QVector<platform::ProcessEntry> &table, const QStringList &names);

}  // namespace kestu
