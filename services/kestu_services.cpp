// Starting, stopping and restarting one service from its descriptor commands or the
// package's own scripts, and the poll that waits for the new state.
#include "kestu.h"

#include "common/log.h"
#include "common/names.h"
#include "common/runner.h"
#include "common/timing.h"
#include "common/waits.h"
#include "config/extension.h"
#include "services/descriptor.h"
#include "services/kesstart.h"
#include "ui_kestu.h"

#include <QFileInfo>
#include <QPointer>
#include <QSettings>
#include <QTextStream>

#include <unistd.h>

namespace kestu {
// The process id of a pid file's first line, or 0 when the line is not a plain decimal
// id above 1 that is not our own: nothing else may be signalled.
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
}  // namespace kestu

static bool serviceMode() { return kesstart::_readSettings(QStringLiteral("KEServices")) == QLatin1String("true"); }

static QString packageScript(const QString &folder, const char *script)
{
    if (!kestu::isSafeName(folder))
        return QString();
    const QString path = PATH + "/packages/" + folder + "/" + QLatin1String(script);
    return QFileInfo::exists(path) ? path : QString();
}

void Kestu::createProcess()
{
    for (int i = 0; i < ui->appCount; ++i) {
        startProcesses.append(new QProcess());
        stopProcesses.append(new QProcess());
    }
}

void Kestu::deleteProcesses()
{
    ++rowsGeneration;
    for (QProcess *p : startProcesses + stopProcesses) {
        // The servers a command started live on; only our shell goes.
        p->disconnect();
        p->deleteLater();
    }
    startProcesses.clear();
    stopProcesses.clear();
}

void Kestu::appStart(int index, QString action)
{
    if (index < 0 || index >= ui->appCount)
        return;
    const QString folder = ui->appNames[index];
    QString command;
    if (serviceMode()) {
        if (!havAdminAccess()) {
            kestu::log(QStringLiteral("To Start Apache Service KESTU need be run in Adminstrator Mode."));
            return;
        }
        command = getCmd(folder, true, QStringLiteral("Started"));
    } else {
        command = getCmd(folder, false, QStringLiteral("Started"));
    }
    if (!command.isEmpty()) {
        execApp(command, index, action);
        return;
    }
    if (!folder.contains(QLatin1String("php"), Qt::CaseInsensitive))
        kestu::log(QStringLiteral("Something went wrong.Please restart KESTU"));
}

void Kestu::execApp(QString command, int index, QString action)
{
    if (index < 0 || index >= startProcesses.size())
        return;
    if (!passwordReadyOrAsk())
        return;  // the user starts the app again once the password is known
    const QString script = packageScript(ui->appNames[index], "start.sh");
    if (!script.isEmpty())
        kestu::startShell(startProcesses[index], {kestu::shellQuote(script), {}});
    else
        kestu::startShell(startProcesses[index], kestu::withPassword(command, pwd));
    checkStatus(index, ui->appFullNames[index], action);
}

void Kestu::checkStatus(int index, QString fullName, QString action)
{
    QPointer<Kestu> self(this);
    const int generation = rowsGeneration;
    auto rowsValid = [&]() { return self && generation == rowsGeneration && index >= 0 && index < ui->appCount; };
    if (!rowsValid())
        return;
    if (index < ui->toolFrames.size() && ui->toolFrames[index] && ui->toolFrames[index]->isVisible())
        ui->toolFrames[index]->hide();
    for (int round = 0; round < kestu::timing::pollRounds; ++round) {
        if (statusTimer && statusTimer->isActive())
            statusTimer->stop();
        if (index < ui->statusLabels.size() && ui->statusLabels[index]) {
            QLabel *label = ui->statusLabels[index];
            label->setText(QStringLiteral("Processing..."));
            if (action.contains(QLatin1String("Started")) || action.contains(QLatin1String("Restarted")))
                label->setStyleSheet(QStringLiteral("color:green;"));
            else if (action.contains(QLatin1String("Stopped")))
                label->setStyleSheet(QStringLiteral("color:red;"));
        }
        if (status(index, fullName, action))
            break;
        kestu::waitMs(kestu::timing::pollMs);
        // Events were served: a rebuild or the window's end may have taken the rows.
        if (!rowsValid()) {
            if (self && statusTimer && !statusTimerHeld())
                statusTimer->start(kestu::timing::statusTickMs);
            return;
        }
    }
    // A rebuild holding the timer keeps it paused; it restarts the timer itself.
    if (statusTimer && !statusTimerHeld())
        statusTimer->start(kestu::timing::statusTickMs);
}

void Kestu::appStop(int index, QString action)
{
    if (index < 0 || index >= ui->appCount)
        return;
    const QString folder = ui->appNames[index];
    if (serviceMode()) {
        if (!havAdminAccess()) {
            kestu::log(QStringLiteral("To Stop Apache Service KESTU needs to be run in Adminstrator Mode."));
            return;
        }
        execAppStop(getCmd(folder, true, QStringLiteral("Stopped")), index, action);
        return;
    }
    const QString command = getCmd(folder, false, QStringLiteral("Stopped"));
    if (command.contains(QLatin1String("get_pid")))
        appStopWithPid(index, action);
    else
        execAppStop(command, index, action);
}

void Kestu::execAppStop(QString command, int index, QString action)
{
    if (index < 0 || index >= stopProcesses.size())
        return;
    const QString script = packageScript(ui->appNames[index], "stop.sh");
    if (!script.isEmpty()) {
        kestu::startShell(stopProcesses[index], {kestu::shellQuote(script), {}});
    } else {
        if (!passwordReadyOrAsk())
            return;
        kestu::startShell(stopProcesses[index], kestu::withPassword(command, pwd));
    }
    if (action == QLatin1String("Stopped"))
        checkStatus(index, ui->appFullNames[index], action);
}

void Kestu::appStopWithPid(int index, QString action)
{
    if (index < 0 || index >= ui->appCount)
        return;
    const QString folder = ui->appNames[index];
    if (!kestu::isSafeName(folder))
        return;
    const kestu::PackageDescriptor descriptor = kestu::PackageDescriptor::load(folder);
    QFile pidFile(descriptor.pidFile());
    if (!kestu::isInsideRoot(pidFile.fileName()) || !pidFile.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    const qint64 pid = kestu::pidToSignal(QTextStream(&pidFile).readLine());
    if (pid == 0)
        return;
    const QString id = QString::number(pid);
    if (getCmd(folder, false, QStringLiteral("Started")).contains(QLatin1String("sudo")))
        kestu::startProgram(QStringLiteral("sudo"), {QStringLiteral("-S"), QStringLiteral("kill"), id},
                            pwd.toUtf8() + '\n');
    else
        kestu::startProgram(QStringLiteral("kill"), {id});
    if (action == QLatin1String("Stopped"))
        checkStatus(index, ui->appFullNames[index], action);
}

void Kestu::restartApp(int index)
{
    if (index < 0 || index >= ui->appCount)
        return;
    const QString folder = ui->appNames[index];
    if (ui->appTypes[index] == QLatin1String("app")) {
        PhpExtension(folder);
        return;
    }
    if (serviceMode()) {
        // Service mode has no restart command on this platform: nothing starts, so
        // nothing is reported as restarted.
        if (!havAdminAccess())
            kestu::log(QStringLiteral("To Start Apache Service KESTU need be run in Adminstrator Mode."));
        return;
    }
    appStop(index, QStringLiteral("Restarted"));
    QPointer<Kestu> self(this);
    const int generation = rowsGeneration;
    kestu::waitMs(kestu::timing::restartPauseMs);
    if (!self || generation != rowsGeneration || index >= ui->appCount)
        return;
    execApp(getCmd(folder, false, QStringLiteral("Restarted")), index, QStringLiteral("Restarted"));
}

void Kestu::PhpExtension(QString name)
{
    auto *editor = new extension(name, this);
    editor->setWindowModality(Qt::WindowModal);
    editor->show();
}

bool Kestu::havAdminAccess()
{
    QSettings store(QStringLiteral("HKEY_LOCAL_MACHINE"), QSettings::NativeFormat);
    store.setValue(QStringLiteral("(Default)"), store.value(QStringLiteral("(Default)")));
    store.sync();
    return store.status() != QSettings::AccessError;
}
