// The status timer and its three steps, the all-services actions, the auto-start, the
// restart of the services that ran before an app change, and the exit path.
//
// The loops over the rows run as steps (kestu::RowSequence): one row's operation, then
// the loop's gap on a timer. A rebuild of the rows drops the steps left, so no step ever
// runs on a row that has become another app's. The one wait left inside a step is the
// state poll of a start or stop, which returns once the state is seen or the poll gives up.
#include "catalogue/selfupdate.h"
#include "kestu.h"

#include "common/log.h"
#include "common/paths.h"
#include "common/rowsequence.h"
#include "common/settings.h"
#include "common/timing.h"
#include "common/waits.h"
#include "services/processlisting.h"
#include "services/restartrecord.h"
#include "ui_kestu.h"

#include <QFile>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>

#include <cstdio>
#include <utility>
#include <unistd.h>

namespace {

void enableAction(QAction *action, bool on)
{
    if (action)
        action->setEnabled(on);
}

void applyActions(Kestu *w, const kestu::AllServicesActions &a)
{
    enableAction(w->startAllAction, a.startAll);
    enableAction(w->stopAllAction, a.stopAll);
    enableAction(w->restartAllAction, a.restartAll);
}

void exitNow(int code)
{
    std::fflush(nullptr);
    // At once: no event loop return, no destructors, no waiting for worker tasks.
    ::_exit(code);
}

}  // namespace

void (*Kestu::exitProcess)(int) = exitNow;

// ---- status holds ----

// A hold leaves the timer running and its ticks do nothing meanwhile: stopping it and
// starting it again would cost a whole period every time (a rebuild holds it, and a
// removal's registry write rebuilds while its files are still being deleted).
void Kestu::holdStatusTimer() { ++statusHolds; }

void Kestu::releaseStatusTimer()
{
    if (statusHolds <= 0)
        return;
    if (--statusHolds == 0 && statusTimer && !statusTimer->isActive())
        statusTimer->start(kestu::timing::statusTickMs);
}

// ---- the tick ----

void Kestu::time()
{
    statusTimer = new QTimer(this);
    // One slot runs the three steps in order, rows, then actions, then control files,
    // so the first two share one listing.
    connect(statusTimer, &QTimer::timeout, this, &Kestu::statusTick);
    statusTimer->start(kestu::timing::statusTickMs);
}

void Kestu::statusTick()
{
    if (statusTimerHeld())
        return;
    QPointer<Kestu> self(this);
    {
        const kestu::ServiceStates states = kestu::currentStates();
        updateRows(states);
        checkActions(states);
    }
    if (self)
        reloadApache();
}

namespace {

// Changes a widget only where it differs: an unchanged style sheet set again would make
// Qt polish the widget anew.
void setLabel(QLabel *label, const QString &text, const QString &style)
{
    if (label->text() != text)
        label->setText(text);
    if (label->styleSheet() != style)
        label->setStyleSheet(style);
}

void setShown(QWidget *w, bool shown)
{
    if (w && w->isHidden() == shown)
        w->setVisible(shown);
}

}  // namespace

// One row's label and, for a service, its switches.
static void applyRow(Ui::Kestu *ui, int i, bool running)
{
    if (i < 0 || i >= ui->appCount || i >= ui->statusLabels.size() || i >= ui->appTypes.size()
        || !ui->statusLabels[i])
        return;
    if (ui->appTypes[i] == QLatin1String("service") && i < ui->startButtons.size() && i < ui->stopButtons.size()
        && ui->startButtons[i] && ui->stopButtons[i]) {
        setShown(ui->startButtons[i], !running);
        setShown(ui->stopButtons[i], running);
    }
    setLabel(ui->statusLabels[i], running ? QStringLiteral("Running") : QStringLiteral("Stopped"),
             running ? QStringLiteral("color:green") : QStringLiteral("color:red;"));
}

void Kestu::updateRows(const kestu::ServiceStates &states)
{
    // Entries of one index come last-recorded first, so the row goes by the app's first name.
    const QMap<int, QString> deciding = kestu::decidingNames(processList);
    for (auto it = deciding.cbegin(); it != deciding.cend(); ++it)
        applyRow(ui, it.key(), states.running(iApps.value(it.key()), it.value()));
}

std::optional<bool> Kestu::rowRunning(int index, const kestu::ServiceStates &states) const
{
    const QStringList names = processList.values(index);  // last recorded first
    if (names.isEmpty())
        return std::nullopt;
    return states.running(iApps.value(index), names.last());
}

bool Kestu::rowKnownStopped(int index) const
{
    const std::optional<bool> running = rowRunning(index, kestu::currentStates());
    return running && !*running;
}

void Kestu::showRowState(int index, const kestu::ServiceStates &states)
{
    if (const std::optional<bool> running = rowRunning(index, states))
        applyRow(ui, index, *running);
}

void Kestu::statechange()
{
    if (statusTimerHeld())
        return;
    updateRows(kestu::currentStates());
}

void Kestu::checkActions(const kestu::ServiceStates &states)
{
    if (QFileInfo::exists(kestu::paths::dataFile(QStringLiteral("run.txt")))) {
        applyActions(this, kestu::allServicesActions(true, false, false));
        return;
    }
    bool anyRunning = false;
    for (auto it = processList.constBegin(); it != processList.constEnd() && !anyRunning; ++it)
        anyRunning = states.running(iApps.value(it.key()), it.value());
    applyActions(this, kestu::allServicesActions(false, !processList.isEmpty(), anyRunning));
    if (!isMinimized() && isVisible()) {
        enableAction(restoreAction, false);
        enableAction(minimizeAction, true);
    }
}

void Kestu::Actioncheck()
{
    if (statusTimerHeld())
        return;
    if (QFileInfo::exists(kestu::paths::dataFile(QStringLiteral("run.txt")))) {
        applyActions(this, kestu::allServicesActions(true, false, false));
        return;
    }
    checkActions(kestu::currentStates());
}

void Kestu::reloadApache()
{
    if (statusTimerHeld())
        return;
    // A tick while a request is being served leaves the files to the next tick, so the
    // restart finishes before the stop-all of the same tick.
    if (controlFileBusy)
        return;
    controlFileBusy = true;
    auto served = [this]() { serveUpdateRequest([this]() { controlFileBusy = false; }); };
    const QString restart = kestu::paths::dataFile(QStringLiteral("restart_webserver"));
    if (!QFileInfo::exists(restart)) {
        served();  // the tick's usual case: no loop to make
        return;
    }
    QFile::remove(restart);
    auto *sequence = new kestu::RowSequence(this);
    for (int i = 0; i < ui->appCount && i < ui->appGroupTypes.size(); ++i) {
        if (!ui->appGroupTypes[i].contains(QLatin1String("webserver"), Qt::CaseInsensitive))
            continue;
        addRestartSteps(sequence, i);
        break;
    }
    sequence->start(served);
}

void Kestu::serveUpdateRequest(std::function<void()> then)
{
    const QString request = kestu::paths::dataFile(QStringLiteral("update"));
    if (!QFileInfo::exists(request)) {
        then();
        return;
    }
    QFile::remove(request);
    // The self-update unpacks once the last scope ends: after the last stop.
    auto stopping = std::make_shared<kestu::selfupdate::StopScope>();
    // The copy that the update starts starts them again; on disk before anything stops.
    QString error;
    if (!kestu::selfupdate::recordStoppedServices(runningServices(), &error))
        kestu::log(QStringLiteral("The services stopped for the update are not started again after it: ") + error);
    stopAllThen([stopping, then]() { then(); });
}

// ---- all services ----

namespace {

// A stop of many services at once (see Kestu::bulkStops), from its first stop to its end.
void beginBulkStop(Kestu *w)
{
    if (w->bulkStops++ == 0)
        w->bulkPasswordAsked = false;
}

void endBulkStop(Kestu *w)
{
    if (w->bulkStops > 0)
        --w->bulkStops;
}

}  // namespace

QStringList Kestu::runningServices() const
{
    QStringList out;
    const kestu::ServiceStates states = kestu::currentStates();
    for (auto it = processList.constBegin(); it != processList.constEnd(); ++it) {
        const int i = it.key();
        if (i < 0 || i >= ui->appCount || i >= ui->appTypes.size() || i >= ui->appNames.size())
            continue;
        const QString folder = ui->appNames[i];
        if (ui->appTypes[i] == QLatin1String("service") && !out.contains(folder)
            && states.running(iApps.value(i), it.value()))
            out.append(folder);
    }
    return out;
}

void Kestu::stopAllRunningApps() { stopAllThen({}); }

void Kestu::stopAllThen(std::function<void()> then)
{
    beginBulkStop(this);
    const kestu::ServiceStates states = kestu::currentStates();
    auto *sequence = new kestu::RowSequence(this);
    for (auto it = processList.constBegin(); it != processList.constEnd(); ++it) {
        const int i = it.key();
        if (i < 0 || i >= ui->appCount || i >= ui->appTypes.size())
            continue;
        // One stop per running name, against the one listing taken above.
        if (ui->appTypes[i] != QLatin1String("service") || !states.running(iApps.value(i), it.value()))
            continue;
        sequence->add(
            [this, i]() { appStop(i, QStringLiteral("Stopped")); },
            0);
    }
    sequence->start([this, then]() {
        endBulkStop(this);
        if (then)
            then();
    });
}

void Kestu::startaction()
{
    auto *sequence = new kestu::RowSequence(this);
    for (int i = 0; i < ui->appCount && i < ui->appTypes.size(); ++i)
        if (ui->appTypes[i] == QLatin1String("service"))
            sequence->add(
                [this, i]() { appStart(i, QStringLiteral("Started")); },
                kestu::timing::startGapMs);
    sequence->start([this]() { applyActions(this, {false, true, true}); });
}

void Kestu::stopaction()
{
    stopAllThen([this]() { applyActions(this, {true, false, false}); });
}

void Kestu::restartaction()
{
    auto *sequence = new kestu::RowSequence(this);
    for (int i = 0; i < ui->appCount && i < ui->appTypes.size(); ++i)
        if (ui->appTypes[i] == QLatin1String("service"))
            addRestartSteps(sequence, i);
    sequence->start({});
}

void Kestu::startApps() { startAppsThen({}); }

void Kestu::startAppsThen(std::function<void()> then)
{
    auto *sequence = new kestu::RowSequence(this);
    // Each row's setting is read when its turn comes, after the starts before it.
    for (int i = 0; i < ui->appCount && i < ui->appFullNames.size(); ++i)
        sequence->add(
            [this, i]() {
                if (kestu::settings::read(ui->appFullNames[i]) != QLatin1String("true"))
                    return;
                if (kestu::restarts::isHeld(ui->appNames.value(i))) {
                    // A package job is replacing its files; it starts the app when it ends.
                    kestu::restarts::deferToHolder(ui->appNames.value(i));
                    return;
                }
                appStart(i, QStringLiteral("Started"));
            },
            0);
    sequence->start([then]() {
        if (then)
            then();
    });
}

void Kestu::runApp() { runAppThen({}); }

void Kestu::runAppThen(std::function<void()> then)
{
    if (runningAppsBeforeUpdate.isEmpty()) {
        if (then)
            then();
        return;
    }
    // Only what is recorded now is this restart's: names handed over while it waits
    // between starts belong to the rebuild that their registry write causes.
    const QSet<QString> taken = kestu::restarts::takeToStartAgain();
    auto reached = std::make_shared<QSet<QString>>();
    auto *sequence = new kestu::RowSequence(this);
    for (int i = 0; i < ui->appCount && i < ui->appNames.size(); ++i) {
        const QString folder = ui->appNames[i];
        if (!taken.contains(folder))
            continue;
        sequence->addPaced([this, i, folder, reached]() {
            reached->insert(folder);
            if (kestu::restarts::isHeld(folder)) {
                // A job is replacing its files: the job starts it again when it ends.
                if (!kestu::restarts::deferToHolder(folder))
                    kestu::restarts::startAgain({folder});
                return 0;
            }
            // values() gives the names in the map's order for the index: last recorded first.
            for (const QString &name : processList.values(i)) {
                if (!kestu::currentStates().running(folder, name)) {
                    appStart(i, QStringLiteral("Started"));
                    break;
                }
            }
            return kestu::timing::rebuildRestartGapMs;
        });
    }
    sequence->start([sequence, taken, reached, then]() {
        // Rows rebuilt under the loop: what it did not reach waits for the next restart.
        if (sequence->wasDropped())
            kestu::restarts::startAgain((taken - *reached).values());
        if (then)
            then();
    });
}

void Kestu::runAppWhenIdle()
{
    if (rebuilding || rebuildPending || kestu::activeWaits() > 0 || rowSequencesRunning()) {
        QTimer::singleShot(kestu::timing::idleRecheckMs, this, &Kestu::runAppWhenIdle);
        return;
    }
    runApp();
}

// ---- exit ----

void Kestu::kestuClose()
{
    if (quitting)
        return;  // one quit stops the services, then ends the program
    quitting = true;
    QElapsedTimer clock;
    clock.start();
    quitAfterStarts(startingRows(), clock);
}

QSet<int> Kestu::startingRows() const
{
    QSet<int> rows;
    for (int i = 0; i < startProcesses.size(); ++i)
        if (startProcesses[i] && startProcesses[i]->state() != QProcess::NotRunning)
            rows.insert(i);
    for (const StatePoll &p : qAsConst(statePolls))
        if (!p.done && p.action != QLatin1String("Stopped"))
            rows.insert(p.index);
    return rows;
}

// Starts under way would bring their services up after the panel has gone: wait a little
// for their shells and for what they start, then stop them with the rest.
void Kestu::quitAfterStarts(const QSet<int> &starting, QElapsedTimer clock)
{
    quitPolling = !starting.isEmpty() && !startingRows().isEmpty() && clock.elapsed() < kestu::timing::quitStartWaitMs;
    if (quitPolling) {
        serveStatePolls();  // a quit inside a poll's wait keeps that poll going
        QTimer::singleShot(kestu::timing::pollMs, this, [this, starting, clock]() { quitAfterStarts(starting, clock); });
        return;
    }
    const kestu::ServiceStates before = kestu::currentStates();
    beginBulkStop(this);
    stopAllThen([this, starting, before]() {
        // A start whose service did not show yet is stopped all the same.
        auto *sequence = new kestu::RowSequence(this);
        for (int i : starting) {
            if (i >= ui->appCount || ui->appTypes.value(i) != QLatin1String("service"))
                continue;
            bool shown = false;
            for (const QString &name : processList.values(i))
                shown = shown || before.running(iApps.value(i), name);
            if (!shown)
                sequence->add([this, i]() { appStop(i, QStringLiteral("Stopped")); }, 0);
        }
        sequence->start([this]() {
            endBulkStop(this);
            shut();
        });
    });
}

void Kestu::shut() { exitProcess(1); }
