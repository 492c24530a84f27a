#include "services/appcontrol.h"

#include "common/globals.h"
#include "common/names.h"
#include "common/runner.h"
#include "platform/platform.h"
#include "services/descriptor.h"
#include "services/kesstart.h"
#include "services/password.h"
#include "services/pidstop.h"
#include "services/processlisting.h"

#include <QFileInfo>
#include <QProcess>

namespace kestu {

namespace {

bool serviceMode() { return kesstart::_readSettings(QStringLiteral("KEServices")) == QLatin1String("true"); }

QString packageScript(const QString &folder, const char *script)
{
    if (!isSafeName(folder))
        return QString();
    const QString path = PATH + "/packages/" + folder + "/" + QLatin1String(script);
    return QFileInfo::exists(path) ? path : QString();
}

void runShell(QProcess *process, const ShellScript &script)
{
    if (process) {
        startShell(process, script);
        return;
    }
    auto *p = new QProcess();
    QObject::connect(p, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), p, &QObject::deleteLater);
    QObject::connect(p, &QProcess::errorOccurred, p, [p](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart)
            p->deleteLater();
    });
    startShell(p, script);
}

// The stop command as the mode gives it; *viaPidFile when it asks for the pid file.
QString stopCommand(const QString &folder, bool *viaPidFile)
{
    *viaPidFile = false;
    if (serviceMode())
        return kestu::serviceCommand(folder, true, QStringLiteral("Stopped"));
    const QString command = kestu::serviceCommand(folder, false, QStringLiteral("Stopped"));
    *viaPidFile = command.contains(QLatin1String("get_pid"));
    return command;
}

QString startCommand(const QString &folder, const QString &action)
{
    if (serviceMode())
        return kestu::serviceCommand(folder, true, QStringLiteral("Started"));
    return kestu::serviceCommand(folder, false, action);
}

}  // namespace

bool stopNeedsPassword(const QString &folder)
{
    if (!isSafeName(folder))
        return false;
    bool viaPidFile = false;
    const QString command = stopCommand(folder, &viaPidFile);
    if (viaPidFile)
        return pidFileStopNeedsPassword(folder);
    return packageScript(folder, "stop.sh").isEmpty() && needsPassword(command);
}

bool startNeedsPassword(const QString &folder, const QString &action)
{
    return isSafeName(folder) && packageScript(folder, "start.sh").isEmpty()
           && needsPassword(startCommand(folder, action));
}

AppCommandResult stopAppByName(const QString &folder, QProcess *process, QString *refusal)
{
    if (!isSafeName(folder))
        return AppCommandResult::NothingToDo;
    if (serviceMode() && !platform::serviceModeAccess())
        return AppCommandResult::NoAdmin;
    if (!kestu::password::known() && stopNeedsPassword(folder))
        return AppCommandResult::NoPassword;
    bool viaPidFile = false;
    const QString command = stopCommand(folder, &viaPidFile);
    if (viaPidFile) {
        const PidFileStop stop = stopByPidFile(folder, kestu::password::value());
        if (refusal)
            *refusal = stop.refusal;
        return stop.signalled ? AppCommandResult::Started : AppCommandResult::NothingToDo;
    }
    const QString script = packageScript(folder, "stop.sh");
    if (!script.isEmpty())
        runShell(process, {shellQuote(script), {}});
    else
        runShell(process, withPassword(command, kestu::password::value()));
    return AppCommandResult::Started;
}

AppCommandResult startAppByName(const QString &folder, QProcess *process, const QString &action)
{
    if (!isSafeName(folder))
        return AppCommandResult::NothingToDo;
    if (serviceMode() && !platform::serviceModeAccess())
        return AppCommandResult::NoAdmin;
    const QString command = startCommand(folder, action);
    const QString script = packageScript(folder, "start.sh");
    // A restart runs the package's script as a start does, with or without a restart
    // command; a start needs its command before the script is looked for.
    const bool restart = action == QLatin1String("Restarted") && !serviceMode();
    if (command.isEmpty() && (script.isEmpty() || !restart))
        return AppCommandResult::NothingToDo;
    if (!kestu::password::known() && startNeedsPassword(folder, action))
        return AppCommandResult::NoPassword;
    if (!script.isEmpty())
        runShell(process, {shellQuote(script), {}});
    else
        runShell(process, withPassword(command, kestu::password::value()));
    return AppCommandResult::Started;
}

bool anyAppRunning(const QStringList &folders)
{
    const QVector<ListedService> services = listedServices(folders);
    if (services.isEmpty())
        return false;
    const ServiceStates states = serviceStates(platform::ProcessSnapshot::take(), services);
    for (const ListedService &s : services)
        for (const QString &name : s.processes)
            if (states.running(s.folder, name))
                return true;
    return false;
}

}  // namespace kestu
