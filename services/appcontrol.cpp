#include "services/appcontrol.h"

#include "common/globals.h"
#include "common/names.h"
#include "common/runner.h"
#include "kestu.h"
#include "services/descriptor.h"
#include "services/kesstart.h"
#include "services/pidstop.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTextStream>

#include <unistd.h>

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

// The rows pass a check that asks for the password; the package jobs pass none.
bool passwordReady(const PasswordCheck &check) { return Kestu::passwordKnown() || (check && check()); }

}  // namespace

AppCommandResult stopAppByName(const QString &folder, QProcess *process, const PasswordCheck &passwordCheck,
                               QString *refusal)
{
    if (!isSafeName(folder))
        return AppCommandResult::NothingToDo;
    QString command;
    if (serviceMode()) {
        if (!Kestu::havAdminAccess())
            return AppCommandResult::NoAdmin;
        command = Kestu::getCmd(folder, true, QStringLiteral("Stopped"));
    } else {
        command = Kestu::getCmd(folder, false, QStringLiteral("Stopped"));
        if (command.contains(QLatin1String("get_pid"))) {
            if (pidFileStopUsesSudo(folder) && !passwordReady(passwordCheck))
                return AppCommandResult::NoPassword;
            const PidFileStop stop = stopByPidFile(folder, Kestu::pwd);
            if (!stop.signalled) {
                if (refusal)
                    *refusal = stop.refusal;
                return AppCommandResult::NothingToDo;
            }
            return AppCommandResult::Started;
        }
    }
    const QString script = packageScript(folder, "stop.sh");
    if (!script.isEmpty()) {
        runShell(process, {shellQuote(script), {}});
        return AppCommandResult::Started;
    }
    // Only a command that uses the password waits for it.
    if (needsPassword(command) && !passwordReady(passwordCheck))
        return AppCommandResult::NoPassword;
    runShell(process, withPassword(command, Kestu::pwd));
    return AppCommandResult::Started;
}

AppCommandResult startAppByName(const QString &folder, QProcess *process, const PasswordCheck &passwordCheck,
                                const QString &action)
{
    if (!isSafeName(folder))
        return AppCommandResult::NothingToDo;
    QString command;
    if (serviceMode()) {
        if (!Kestu::havAdminAccess())
            return AppCommandResult::NoAdmin;
        command = Kestu::getCmd(folder, true, QStringLiteral("Started"));
    } else {
        command = Kestu::getCmd(folder, false, action);
    }
    if (command.isEmpty())
        return AppCommandResult::NothingToDo;
    // A script gets no password; only a command that uses it waits for it.
    const QString script = packageScript(folder, "start.sh");
    if (!script.isEmpty()) {
        runShell(process, {shellQuote(script), {}});
        return AppCommandResult::Started;
    }
    if (needsPassword(command) && !passwordReady(passwordCheck))
        return AppCommandResult::NoPassword;
    runShell(process, withPassword(command, Kestu::pwd));
    return AppCommandResult::Started;
}

QStringList appProcessNames(const QString &folder)
{
    if (!isSafeName(folder))
        return {};
    return PackageDescriptor::load(folder).processes();
}

bool anyProcessRunning(const QVector<platform::ProcessEntry> &table, const QStringList &names)
{
    for (const QString &name : names)
        if (!name.isEmpty() && platform::tableHasProcess(table, name))
            return true;
    return false;
}

}  // namespace kestu
