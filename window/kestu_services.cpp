// Starting, stopping and restarting one service from its descriptor commands or the
// package's own scripts, and the poll that waits for the new state.
#include "kestu.h"

#include "common/log.h"
#include "common/names.h"
#include "common/rowsequence.h"
#include "common/runner.h"
#include "common/settings.h"
#include "common/timing.h"
#include "common/waits.h"
#include "config/extension.h"
#include "services/appcontrol.h"
#include "services/descriptor.h"
#include "platform/platform.h"
#include "services/pidstop.h"
#include "services/portcheck.h"
#include "services/processlisting.h"
#include "ui_kestu.h"

#include <QFileInfo>
#include <QPointer>

#include <memory>

namespace {

// One start, stop or restart of a row under way, counted so that a second click on the
// row does nothing meanwhile.
class RowOperation
{
public:
    RowOperation(Kestu *w, int index) : window(w), row(index), generation(w->rowsGeneration)
    {
        ++w->rowOperations[index];
    }
    ~RowOperation()
    {
        if (!window || window->rowsGeneration != generation)
            return;  // a rebuild has emptied the count
        auto it = window->rowOperations.find(row);
        if (it != window->rowOperations.end() && --*it <= 0)
            window->rowOperations.erase(it);
    }

private:
    QPointer<Kestu> window;
    int row;
    int generation;
};

const char kErrorLineProperty[] = "kestuLastErrorLine";

}  // namespace

static bool serviceMode() { return kestu::settings::read(QStringLiteral("KEServices")) == QLatin1String("true"); }

bool Kestu::rowSequencesRunning() const
{
    if (quitPolling)
        return true;
    for (const kestu::RowSequence *s : findChildren<kestu::RowSequence *>(QString(), Qt::FindDirectChildrenOnly))
        if (!s->ended())
            return true;
    return false;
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
    // The loops over the rows run no step on the rows that come instead.
    for (kestu::RowSequence *s : findChildren<kestu::RowSequence *>(QString(), Qt::FindDirectChildrenOnly))
        s->drop();
    // The polls and operations under way name rows that are going.
    statePolls.clear();
    rowOperations.clear();
    for (QProcess *p : startProcesses + stopProcesses) {
        // The servers a command started live on; only our shell goes.
        p->disconnect();
        p->deleteLater();
    }
    startProcesses.clear();
    stopProcesses.clear();
}

bool Kestu::rowBusy(int index) const
{
    if (rowOperations.value(index) > 0)
        return true;
    for (const StatePoll &p : statePolls)
        if (p.index == index && !p.done)
            return true;
    return false;
}

// ---- error output of the start process ----

QString Kestu::takeStartErrorOutput(int index)
{
    if (index < 0 || index >= startProcesses.size() || !startProcesses[index])
        return QString();
    QProcess *p = startProcesses[index];
    const QString text = kestu::errorOutputText(p->readAllStandardError());
    p->setProperty(kErrorLineProperty, kestu::startErrorReason(p->property(kErrorLineProperty).toString(), text));
    return text;
}

QString Kestu::startErrorLine(int index)
{
    if (index < 0 || index >= startProcesses.size() || !startProcesses[index])
        return QString();
    // What is still unread goes through the port check first, as it would have.
    const QString rest = takeStartErrorOutput(index);
    if (!rest.isEmpty())
        reportPortConflicts(index, rest);
    if (index >= startProcesses.size() || !startProcesses[index])
        return QString();
    return startProcesses[index]->property(kErrorLineProperty).toString();
}

bool Kestu::startFailed(int index) const
{
    if (index < 0 || index >= startProcesses.size() || !startProcesses[index])
        return false;
    const QProcess *p = startProcesses[index];
    if (p->state() != QProcess::NotRunning)
        return false;
    if (p->error() == QProcess::FailedToStart)
        return true;
    return p->exitStatus() == QProcess::CrashExit || p->exitCode() != 0;
}

// ---- start ----

void Kestu::appStart(int index, QString action)
{
    if (index < 0 || index >= ui->appCount)
        return;
    RowOperation operation(this, index);
    const QString folder = ui->appNames[index];
    const bool inServiceMode = serviceMode();
    if (inServiceMode && !havAdminAccess()) {
        kestu::log(QStringLiteral("To Start Apache Service KESTU need be run in Adminstrator Mode."));
        return;
    }
    const std::optional<kestu::CheckedApp> app = kestu::CheckedApp::from(folder);
    const QString command =
        app ? kestu::serviceCommand(app->descriptor, inServiceMode, QStringLiteral("Started")) : QString();
    if (!command.isEmpty()) {
        execRow(index, *app, action);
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
    RowOperation operation(this, index);
    const std::optional<kestu::CheckedApp> app = kestu::CheckedApp::from(ui->appNames[index]);
    if (app)
        execRow(index, *app, action);
}

// The callers hold the row's operation.
void Kestu::execRow(int index, const kestu::CheckedApp &app, const QString &action)
{
    if (index < 0 || index >= startProcesses.size())
        return;
    const QString word = action == QLatin1String("Restarted") ? action : QStringLiteral("Started");
    // Only a command that uses the password waits for it; a script gets none.
    if (!passwordKnown() && kestu::startNeedsPassword(app, word) && !passwordReadyOrAsk())
        return;  // the user starts the app again once the password is known
    if (index >= startProcesses.size())
        return;  // the password dialog served events
    QProcess *process = startProcesses[index];
    if (process->state() == QProcess::NotRunning)
        process->setProperty(kErrorLineProperty, QVariant());
    if (kestu::startApp(app, process, word) != kestu::AppCommandResult::Started)
        return;
    checkStatus(index, ui->appFullNames[index], action);
}

// ---- the poll ----

void Kestu::serveStatePolls()
{
    if (statePolls.isEmpty() || !ui)
        return;
    const kestu::ServiceStates states = kestu::currentStates();
    const int generation = rowsGeneration;
    for (int k = 0; k < statePolls.size(); ++k) {
        if (statePolls[k].done)
            continue;
        const int index = statePolls[k].index;
        const QString action = statePolls[k].action;
        const QString fullName = statePolls[k].fullName;
        if (index < 0 || index >= ui->appCount) {
            statePolls[k].done = true;
            continue;
        }
        if (index < ui->statusLabels.size() && ui->statusLabels[index]) {
            QLabel *label = ui->statusLabels[index];
            if (label->text() != QLatin1String("Processing..."))
                label->setText(QStringLiteral("Processing..."));
            QString style;
            if (action.contains(QLatin1String("Started")) || action.contains(QLatin1String("Restarted")))
                style = QStringLiteral("color:green;");
            else if (action.contains(QLatin1String("Stopped")))
                style = QStringLiteral("color:red;");
            if (!style.isEmpty() && label->styleSheet() != style)
                label->setStyleSheet(style);
        }
        bool finished = false;
        if (kestu::reportState(index, fullName, action, states)) {
            finished = true;
        } else if (action != QLatin1String("Stopped") && startFailed(index)) {
            // The shell said no: nothing will come up, so the poll ends now and says why.
            const QString line = startErrorLine(index);
            if (generation != rowsGeneration)
                return;  // a box of the port check served events
            kestu::log(fullName
                       + (action == QLatin1String("Restarted") ? QStringLiteral(" could not be restarted")
                                                               : QStringLiteral(" could not be started"))
                       + (line.isEmpty() ? QString() : QStringLiteral(": ") + line));
            finished = true;
        } else if (++statePolls[k].rounds >= kestu::timing::pollRounds) {
            finished = true;
        }
        if (finished) {
            statePolls[k].done = true;
            showRowState(index, states);
        }
    }
    checkActions(states);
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
    RowOperation operation(this, index);
    const quint64 id = ++lastPollId;
    StatePoll poll;
    poll.id = id;
    poll.index = index;
    poll.fullName = fullName;
    poll.action = action;
    statePolls.append(poll);
    auto ownDone = [&]() {
        for (const StatePoll &p : statePolls)
            if (p.id == id)
                return p.done;
        return true;  // dropped: the rows were rebuilt
    };
    for (;;) {
        // Under a hold the ticks do nothing already, and the timer keeps its period.
        if (statusTimer && statusTimer->isActive() && !statusTimerHeld())
            statusTimer->stop();
        serveStatePolls();
        if (!rowsValid())
            break;
        if (ownDone())
            break;
        kestu::waitMs(kestu::timing::pollMs);
        // Events were served: a rebuild or the window's end may have taken the rows.
        if (!rowsValid())
            break;
    }
    if (!self)
        return;
    for (int k = 0; k < statePolls.size(); ++k) {
        if (statePolls[k].id == id) {
            statePolls.removeAt(k);
            break;
        }
    }
    // The last poll hands the rows back to the status timer; a rebuild holding the timer
    // keeps it paused and restarts it itself.
    bool pending = false;
    for (const StatePoll &p : statePolls)
        pending = pending || !p.done;
    if (statusTimer && !pending && !statusTimerHeld())
        statusTimer->start(kestu::timing::statusTickMs);
}

// ---- stop ----

void Kestu::appStop(int index, QString action)
{
    if (index < 0 || index >= ui->appCount)
        return;
    RowOperation operation(this, index);
    if (serviceMode() && !havAdminAccess()) {
        kestu::log(QStringLiteral("To Stop Apache Service KESTU needs to be run in Adminstrator Mode."));
        return;
    }
    const std::optional<kestu::CheckedApp> app = kestu::CheckedApp::from(ui->appNames[index]);
    if (app)
        stopRow(index, *app, action);
}

void Kestu::stopRow(int index, const kestu::CheckedApp &app, const QString &action)
{
    const QString fullName = ui->appFullNames.value(index);
    if (!passwordKnown() && kestu::stopNeedsPassword(app)) {
        if (bulkStops == 0) {
            passwordReadyOrAsk();
            return;  // the user stops the app again once the password is known
        }
        // A stop-all, a rebuild or the quit has no second click: it asks once for the
        // whole round, goes on when the password was given, and says what stays up.
        if (!bulkPasswordAsked) {
            bulkPasswordAsked = true;
            QPointer<Kestu> self(this);
            passwordReadyOrAsk();
            if (!self)
                return;
        }
        if (!passwordKnown()) {
            kestu::log(fullName + QStringLiteral(" was not stopped: the administrator password is needed"));
            return;
        }
    }
    if (index >= ui->appCount || index >= stopProcesses.size() || ui->appNames[index] != app.name.text())
        return;  // the password dialog served events
    QString refusal;
    if (kestu::stopApp(app, stopProcesses[index], &refusal) != kestu::AppCommandResult::Started) {
        if (!refusal.isEmpty())
            kestu::log(ui->appFullNames[index] + QStringLiteral(" was not stopped: ") + refusal);
        return;
    }
    if (action == QLatin1String("Stopped"))
        checkStatus(index, ui->appFullNames[index], action);
}

// The descriptor decides between the stop command, the package's script and the pid file;
// both ways go through the one stop by name.
void Kestu::execAppStop(QString command, int index, QString action)
{
    Q_UNUSED(command)
    appStop(index, action);
}

void Kestu::appStopWithPid(int index, QString action) { appStop(index, action); }

// ---- restart ----

void Kestu::restartApp(int index)
{
    auto *sequence = new kestu::RowSequence(this);
    addRestartSteps(sequence, index);
    sequence->start({});
}

void Kestu::addRestartSteps(kestu::RowSequence *sequence, int index)
{
    // What the stop half found, for the start half; the row counts as busy across both.
    struct Restart {
        std::optional<kestu::CheckedApp> app;
        std::unique_ptr<RowOperation> operation;
    };
    auto restart = std::make_shared<Restart>();
    sequence->addPaced([this, index, restart]() {
        if (index < 0 || index >= ui->appCount)
            return 0;
        const QString folder = ui->appNames[index];
        if (ui->appTypes[index] == QLatin1String("app")) {
            PhpExtension(folder);
            return 0;
        }
        if (serviceMode()) {
            // Service mode has no restart command on this platform: nothing starts, so
            // nothing is reported as restarted.
            if (!havAdminAccess())
                kestu::log(QStringLiteral("To Start Apache Service KESTU need be run in Adminstrator Mode."));
            return 0;
        }
        // One check of the name and one descriptor for both halves.
        restart->app = kestu::CheckedApp::from(folder);
        if (!restart->app)
            return 0;
        restart->operation = std::make_unique<RowOperation>(this, index);
        // A service that is not running has nothing to stop and no port to free: it is
        // simply started, and no stop is reported as failed.
        if (rowKnownStopped(index))
            return 0;
        stopRow(index, *restart->app, QStringLiteral("Restarted"));
        return kestu::timing::restartPauseMs;
    });
    sequence->add(
        [this, index, restart]() {
            if (restart->app && index < ui->appCount)
                execRow(index, *restart->app, QStringLiteral("Restarted"));
            restart->operation.reset();
        },
        0);
}

void Kestu::PhpExtension(QString name)
{
    auto *editor = new extension(name, this);
    editor->setWindowModality(Qt::WindowModal);
    editor->show();
}

bool Kestu::havAdminAccess() { return kestu::platform::serviceModeAccess(); }
