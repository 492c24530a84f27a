#include "services/appcontrol.h"

#include "common/globals.h"
#include "common/names.h"
#include "common/runner.h"
#include "kestu.h"
#include "services/descriptor.h"
#include "services/kesstart.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTextStream>

#include <unistd.h>

namespace kestu {

qint64 pidToSignal(const QString &firstLine)
{
    const QString t = firstLine.trimmed();
    if (t.isEmpty() || t.size() > 18)
        return 0;
    for (const QChar c : t)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return 0;
    const qint64 pid = t.toLongLong();
    if (pid <= 1 || pid == qint64(::getpid()))
        return 0;
    return pid;
}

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

AppCommandResult stopWithPidFile(const QString &folder)
{
    const PackageDescriptor descriptor = PackageDescriptor::load(folder);
    QFile pidFile(descriptor.pidFile());
    if (descriptor.pid().isEmpty() || !isInsideRoot(pidFile.fileName())
        || !pidFile.open(QIODevice::ReadOnly | QIODevice::Text))
        return AppCommandResult::NothingToDo;
    const qint64 pid = pidToSignal(QTextStream(&pidFile).readLine());
    if (pid == 0)
        return AppCommandResult::NothingToDo;
    const QString id = QString::number(pid);
    if (descriptor.startCommand().contains(QLatin1String("sudo")))
        startProgram(QStringLiteral("sudo"), {QStringLiteral("-S"), QStringLiteral("kill"), id},
                     Kestu::pwd.toUtf8() + '\n');
    else
        startProgram(QStringLiteral("kill"), {id});
    return AppCommandResult::Started;
}

}  // namespace

AppCommandResult stopAppByName(const QString &folder, QProcess *process, const PasswordCheck &passwordReady)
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
        if (command.contains(QLatin1String("get_pid")))
            return stopWithPidFile(folder);
    }
    const QString script = packageScript(folder, "stop.sh");
    if (!script.isEmpty()) {
        runShell(process, {shellQuote(script), {}});
        return AppCommandResult::Started;
    }
    if (Kestu::pwd.isEmpty() && !(passwordReady && passwordReady()))
        return AppCommandResult::NoPassword;
    runShell(process, withPassword(command, Kestu::pwd));
    return AppCommandResult::Started;
}

AppCommandResult startAppByName(const QString &folder, QProcess *process, const PasswordCheck &passwordReady,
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
    if (Kestu::pwd.isEmpty() && !(passwordReady && passwordReady()))
        return AppCommandResult::NoPassword;
    const QString script = packageScript(folder, "start.sh");
    if (!script.isEmpty())
        runShell(process, {shellQuote(script), {}});
    else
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
