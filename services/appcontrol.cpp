/*
 * Starts and stops packages through shell commands, and tells beforehand whether that needs a
 * password. A folder name becomes a CheckedApp, an accepted name with its loaded descriptor; the
 * descriptor gives the command, and a start.sh or stop.sh in the package folder can take its
 * place. stopApp() and startApp() check service mode access and the password before they hand the
 * work to runShell() or, for some stops, to stopByPidFile(). The password questions repeat the
 * choices made by the runs, so the two must change together.
 */
#include "services/appcontrol.h"

#include "common/globals.h"
#include "common/names.h"
#include "common/paths.h"
#include "common/runner.h"
#include "common/settings.h"
#include "platform/platform.h"
#include "services/descriptor.h"
#include "services/password.h"
#include "services/pidstop.h"
#include "services/processlisting.h"

#include <QFileInfo>
#include <QProcess>

#include <optional>

namespace kestu {

namespace {

bool serviceMode() { return kestu::settings::read(QStringLiteral("KEServices")) == QLatin1String("true"); }

// An empty result means that the package has no such script, and callers use it as that test.
QString packageScript(const AppName &name, const char *script)
{
    const QString path = paths::packageFolder(name) + QLatin1Char('/') + QLatin1String(script);
    return QFileInfo::exists(path) ? path : QString();
}

// Uses the caller's process when there is one and does not delete it. Otherwise it makes one
// without a parent, which has to delete itself.
void runShell(QProcess *process, const ShellScript &script)
{
    if (process) {
        startShell(process, script);
        return;
    }
    auto *p = new QProcess();
    QObject::connect(p, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), p, &QObject::deleteLater);
    // finished() is not emitted when the program never started, so that case needs its own
    // deletion. After a crash finished() does come, and the first connection handles it.
    QObject::connect(p, &QProcess::errorOccurred, p, [p](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart)
            p->deleteLater();
    });
    // Started only once both connections are in place, so an early failure is not missed.
    startShell(p, script);
}

// The stop command as the mode gives it (service mode has none of its own); *viaPidFile
// when it asks for the pid file.
QString stopCommand(const CheckedApp &app, bool *viaPidFile)
{
    *viaPidFile = false;
    // Leaves *viaPidFile false as well, so a stop in service mode does not go through the pid
    // file.
    if (serviceMode())
        return QString();
    const QString command = app.descriptor.command(QStringLiteral("Stopped"));
    *viaPidFile = command.contains(QLatin1String("get_pid"));
    return command;
}

QString startCommand(const CheckedApp &app, const QString &action)
{
    return serviceMode() ? QString() : app.descriptor.command(action);
}

}  // namespace

// The descriptor is loaded only for a name that AppName::from() accepts; for any other folder the
// result is empty.
std::optional<CheckedApp> CheckedApp::from(const QString &folder)
{
    const std::optional<AppName> name = AppName::from(folder);
    if (!name)
        return std::nullopt;
    return CheckedApp{*name, PackageDescriptor::load(*name)};
}

// Chooses in the same order as stopApp(): the pid file, then stop.sh, then the command. A script
// is run without the password, so its presence alone makes the answer false.
bool stopNeedsPassword(const CheckedApp &app)
{
    bool viaPidFile = false;
    const QString command = stopCommand(app, &viaPidFile);
    if (viaPidFile)
        return pidFileStopNeedsPassword(app.descriptor);
    return packageScript(app.name, "stop.sh").isEmpty() && needsPassword(command);
}

bool startNeedsPassword(const CheckedApp &app, const QString &action)
{
    return packageScript(app.name, "start.sh").isEmpty() && needsPassword(startCommand(app, action));
}

// A folder whose name is not accepted needs no password, in line with stopAppByName(), which does
// nothing for it.
bool stopNeedsPassword(const QString &folder)
{
    const std::optional<CheckedApp> app = CheckedApp::from(folder);
    return app && stopNeedsPassword(*app);
}

bool startNeedsPassword(const QString &folder, const QString &action)
{
    const std::optional<CheckedApp> app = CheckedApp::from(folder);
    return app && startNeedsPassword(*app, action);
}

AppCommandResult stopApp(const CheckedApp &app, QProcess *process, QString *refusal)
{
    if (serviceMode() && !platform::serviceModeAccess())
        return AppCommandResult::NoAdmin;
    // Checked before anything runs, so the caller can obtain the password and call again.
    if (!kestu::password::known() && stopNeedsPassword(app))
        return AppCommandResult::NoPassword;
    bool viaPidFile = false;
    const QString command = stopCommand(app, &viaPidFile);
    if (viaPidFile) {
        // This way goes ahead of stop.sh and leaves process untouched. Started then says only that
        // stopByPidFile() reported a signal, so the caller must not wait for process to finish.
        const PidFileStop stop = stopByPidFile(app.descriptor, kestu::password::value());
        // Written on this path alone; on the others the caller's text stays as it was.
        if (refusal)
            *refusal = stop.refusal;
        return stop.signalled ? AppCommandResult::Started : AppCommandResult::NothingToDo;
    }
    const QString script = packageScript(app.name, "stop.sh");
    if (!script.isEmpty())
        runShell(process, {shellQuote(script), {}});
    else
        runShell(process, withPassword(command, kestu::password::value()));
    return AppCommandResult::Started;
}

AppCommandResult stopAppByName(const QString &folder, QProcess *process, QString *refusal)
{
    const std::optional<CheckedApp> app = CheckedApp::from(folder);
    return app ? stopApp(*app, process, refusal) : AppCommandResult::NothingToDo;
}

AppCommandResult startApp(const CheckedApp &app, QProcess *process, const QString &action)
{
    if (serviceMode() && !platform::serviceModeAccess())
        return AppCommandResult::NoAdmin;
    const QString command = startCommand(app, action);
    const QString script = packageScript(app.name, "start.sh");
    // A restart runs the package's script as a start does, with or without a restart
    // command; a start needs its command before the script is looked for.
    const bool restart = action == QLatin1String("Restarted") && !serviceMode();
    // With start.sh present but no command, Restarted goes on to run the script, while another
    // action gives NothingToDo. In service mode the command is empty and restart is false, so the
    // answer there is NothingToDo too.
    if (command.isEmpty() && (script.isEmpty() || !restart))
        return AppCommandResult::NothingToDo;
    // Comes after the check above, so no password is asked for when there is nothing to run.
    if (!kestu::password::known() && startNeedsPassword(app, action))
        return AppCommandResult::NoPassword;
    // The script wins over the command, which in a plain start has then served only to let the
    // start through.
    if (!script.isEmpty())
        runShell(process, {shellQuote(script), {}});
    else
        runShell(process, withPassword(command, kestu::password::value()));
    return AppCommandResult::Started;
}

AppCommandResult startAppByName(const QString &folder, QProcess *process, const QString &action)
{
    const std::optional<CheckedApp> app = CheckedApp::from(folder);
    return app ? startApp(*app, process, action) : AppCommandResult::NothingToDo;
}

bool anyAppRunning(const QStringList &folders)
{
    const QVector<ListedService> services = listedServices(folders);
    if (services.isEmpty())
        return false;
    // One snapshot serves all the services, so their states come from the same read of the process
    // table. With no services listed it is not taken at all.
    const ServiceStates states = serviceStates(platform::ProcessSnapshot::take(), services);
    for (const ListedService &s : services)
        for (const QString &name : s.processes)
            if (states.running(s.folder, name))
                return true;
    return false;
}

}  // namespace kestu
