// Starting, stopping and restarting one service from its descriptor commands or the
// package's own scripts, and the poll that waits for the new state.
#include "kestu.h"

#include "common/log.h"
#include "common/names.h"
#include "common/runner.h"
#include "common/timing.h"
#include "common/waits.h"
#include "config/extension.h"
#include "services/appcontrol.h"
#include "services/descriptor.h"
#include "services/kesstart.h"
#include "ui_kestu.h"

#include <QFileInfo>
#include <QPointer>
#include <QSettings>


static bool serviceMode() { return kesstart::_readSettings(QStringLiteral("KEServices")) == QLatin1String("true"); }

static kestu::PasswordCheck askForPassword() { return []() { return Kestu::passwordReadyOrAsk(); }; }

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
    Q_UNUSED(command)  // the shared start reads the descriptor's command for the action
    if (index < 0 || index >= startProcesses.size())
        return;
    const QString word = action == QLatin1String("Restarted") ? action : QStringLiteral("Started");
    if (kestu::startAppByName(ui->appNames[index], startProcesses[index], askForPassword(), word)
        != kestu::AppCommandResult::Started)
        return;  // the user starts the app again once the password is known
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
    if (index < 0 || index >= ui->appCount || index >= stopProcesses.size())
        return;
    const kestu::AppCommandResult r = kestu::stopAppByName(ui->appNames[index], stopProcesses[index], askForPassword());
    if (r == kestu::AppCommandResult::NoAdmin) {
        kestu::log(QStringLiteral("To Stop Apache Service KESTU needs to be run in Adminstrator Mode."));
        return;
    }
    if (r == kestu::AppCommandResult::Started && action == QLatin1String("Stopped"))
        checkStatus(index, ui->appFullNames[index], action);
}

void Kestu::execAppStop(QString command, int index, QString action)
{
    Q_UNUSED(command)
    appStop(index, action);
}

void Kestu::appStopWithPid(int index, QString action)
{
    appStop(index, action);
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
