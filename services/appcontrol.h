#pragma once
// Starting and stopping one app by its folder name: the one operation behind the main
// window's rows and the package jobs of the apps manager. It picks the package's own
// script, the descriptor's command or the pid file, and starts it without waiting.
// The folder-name forms check the name and read the descriptor for that one call; an
// operation of several steps makes a CheckedApp once and passes it on.
#include "common/names.h"
#include "services/descriptor.h"

#include <QString>
#include <QStringList>

#include <optional>

class QProcess;

namespace kestu {

// One app for one start, stop or restart: its folder name checked where it enters and its
// descriptor read once, so the steps below take both as they are.
struct CheckedApp {
    AppName name;
    PackageDescriptor descriptor;
    // None for a name that is not a plain folder name.
    static std::optional<CheckedApp> from(const QString &folder);
};

// How a start or stop request ended before anything was awaited.
enum class AppCommandResult {
    Started,      // a script, command or kill is on its way
    NoAdmin,      // service mode without administrator access: nothing ran
    NoPassword,   // the command needs the administrator password and none is known: nothing ran
    NothingToDo,  // no command, or the pid file names no process of the app (see refusal)
};

// Whether stopping or starting the app this way needs the administrator password (its
// command uses the password placeholder or sudo; a pid-file stop through sudo only
// when sudo would ask for one). A package script needs none. Callers
// that can ask for it do so before the call, while no process pointer is held.
bool stopNeedsPassword(const QString &folder);
bool startNeedsPassword(const QString &folder, const QString &action = QStringLiteral("Started"));
bool stopNeedsPassword(const CheckedApp &app);
bool startNeedsPassword(const CheckedApp &app, const QString &action = QStringLiteral("Started"));

// Stops the app: its package's "stop.sh" (quoted for bash), else the pid file when the stop
// command asks for it (only a live process carrying one of the app's process names is
// signalled; the file's text never reaches a shell), else the stop command through bash
// with the password on standard input. `process` is the caller's (a row's stop process) or,
// when null, one that deletes itself. *refusal says why a pid-file stop signalled nothing.
AppCommandResult stopAppByName(const QString &folder, QProcess *process, QString *refusal = nullptr);
AppCommandResult stopApp(const CheckedApp &app, QProcess *process, QString *refusal = nullptr);

// Starts the app: its package's "start.sh", else the descriptor's command for the action
// ("Started" or "Restarted"), the password on standard input. A start needs a start
// command even where the script is there; a restart runs the script without one.
AppCommandResult startAppByName(const QString &folder, QProcess *process,
                                const QString &action = QStringLiteral("Started"));
AppCommandResult startApp(const CheckedApp &app, QProcess *process, const QString &action = QStringLiteral("Started"));

// Whether any of these apps runs now, by the rows' own rule (its pid file names a live
// process carrying one of its names): one read of the process table.
bool anyAppRunning(const QStringList &folders);

}  // namespace kestu
