// The status timer and its three steps, the all-services actions, the auto-start, the
// restart of the services that ran before an app change, and the exit path.
//
// The one-service operations called here serve events while they wait, so a rebuild may
// delete the rows or refill the process maps under a loop of this file. Every loop
// therefore walks a copy of processList, guards each index against the rows, and stops
// once rowsGeneration says the rows were rebuilt (an index then names another app).
#include "kestu.h"

#include "common/timing.h"
#include "common/waits.h"
#include "services/kesstart.h"
#include "services/processlisting.h"
#include "ui_kestu.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <cstdio>
#include <unistd.h>

namespace kestu {

// Enabled states of start-all, stop-all and restart-all.
struct AllServicesActions {
    bool startAll = false, stopAll = false, restartAll = false;
};

// While the first-run marker exists nothing may be started or stopped together; else
// start-all when there are processes and none runs, the other two otherwise.
AllServicesActions allServicesActions(bool firstRunMarker, bool hasProcessNames, bool anyRunning)
{
    if (firstRunMarker)
        return {};
    const bool startable = hasProcessNames && !anyRunning;
    return {startable, !startable, !startable};
}

}  // namespace kestu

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

void Kestu::holdStatusTimer()
{
    ++statusHolds;
    if (statusTimer)
        statusTimer->stop();
}

void Kestu::releaseStatusTimer()
{
    if (statusHolds <= 0)
        return;
    if (--statusHolds == 0 && statusTimer)
        statusTimer->start(kestu::timing::statusTickMs);
}

// A one-service poll restarts the timer when it ends. An all-services loop that found
// the timer stopped (a poll or a rebuild under it paused it; they resume it themselves
// once the loop returns) or that runs under a hold stops it again.
void Kestu::keepStatusPause(bool wasActive)
{
    if (statusTimer && (!wasActive || statusTimerHeld()))
        statusTimer->stop();
}

// ---- the tick ----

void Kestu::time()
{
    statusTimer = new QTimer(this);
    // Slots run in connection order: rows, then actions, then control files.
    connect(statusTimer, &QTimer::timeout, this, &Kestu::statechange);
    connect(statusTimer, &QTimer::timeout, this, &Kestu::Actioncheck);
    connect(statusTimer, &QTimer::timeout, this, &Kestu::reloadApache);
    statusTimer->start(kestu::timing::statusTickMs);
}

void Kestu::statechange()
{
    if (statusTimerHeld()) {
        if (statusTimer)
            statusTimer->stop();
        return;
    }
    const QString listing = getprocess();
    // Entries of one index come last-recorded first, so the row ends on the app's first name.
    for (auto it = processList.constBegin(); it != processList.constEnd(); ++it) {
        const int i = it.key();
        if (i < 0 || i >= ui->appCount || i >= ui->statusLabels.size() || i >= ui->appTypes.size()
            || !ui->statusLabels[i])
            continue;
        const bool running = kestu::listingHas(listing, it.value());
        if (ui->appTypes[i] == QLatin1String("service") && i < ui->startButtons.size()
            && i < ui->stopButtons.size() && ui->startButtons[i] && ui->stopButtons[i]) {
            ui->startButtons[i]->setVisible(!running);
            ui->stopButtons[i]->setVisible(running);
        }
        ui->statusLabels[i]->setText(running ? QStringLiteral("Running") : QStringLiteral("Stopped"));
        ui->statusLabels[i]->setStyleSheet(running ? QStringLiteral("color:green") : QStringLiteral("color:red;"));
    }
}

void Kestu::Actioncheck()
{
    if (statusTimerHeld()) {
        if (statusTimer)
            statusTimer->stop();
        return;
    }
    if (QFileInfo::exists(PATH + "/kestu/data/run.txt")) {
        applyActions(this, kestu::allServicesActions(true, false, false));
        return;
    }
    const QString listing = getprocess();
    bool anyRunning = false;
    for (auto it = processList.constBegin(); it != processList.constEnd() && !anyRunning; ++it)
        anyRunning = kestu::listingHas(listing, it.value());
    applyActions(this, kestu::allServicesActions(false, !processList.isEmpty(), anyRunning));
    if (!isMinimized() && isVisible()) {
        enableAction(restoreAction, false);
        enableAction(minimizeAction, true);
    }
}

void Kestu::reloadApache()
{
    if (statusTimerHeld()) {
        if (statusTimer)
            statusTimer->stop();
        return;
    }
    // A tick inside the waits of a request being served leaves the files to the next
    // tick, so the restart finishes before the stop-all of the same tick.
    if (controlFileBusy)
        return;
    QPointer<Kestu> self(this);
    controlFileBusy = true;
    const bool wasActive = statusTimer && statusTimer->isActive();
    const QString data = PATH + "/kestu/data";
    if (QFileInfo::exists(data + "/restart_webserver")) {
        QFile::remove(data + "/restart_webserver");
        for (int i = 0; i < ui->appCount && i < ui->appGroupTypes.size(); ++i) {
            if (!ui->appGroupTypes[i].contains(QLatin1String("webserver"), Qt::CaseInsensitive))
                continue;
            restartApp(i);
            if (!self)
                return;
            keepStatusPause(wasActive);
            break;
        }
    }
    if (QFileInfo::exists(data + "/update")) {
        QFile::remove(data + "/update");
        stopAllRunningApps();
        if (!self)
            return;
    }
    controlFileBusy = false;
}

// ---- all services ----

// After a call that served events: false once the window or its rows are gone; while
// they live, the status timer is kept as the loop found it.
static bool rowsLive(const QPointer<Kestu> &self, int generation, bool wasActive)
{
    if (!self)
        return false;
    self->keepStatusPause(wasActive);
    return generation == self->rowsGeneration;
}

void Kestu::stopAllRunningApps()
{
    QPointer<Kestu> self(this);
    const int generation = rowsGeneration;
    const bool wasActive = statusTimer && statusTimer->isActive();
    const QString listing = getprocess();
    // A copy: a rebuild inside a stop refills the map.
    const QMultiMap<int, QString> entries = processList;
    for (auto it = entries.constBegin(); it != entries.constEnd(); ++it) {
        const int i = it.key();
        if (i < 0 || i >= ui->appCount || i >= ui->appTypes.size())
            continue;
        // One stop per running name, against the one listing taken above.
        if (ui->appTypes[i] != QLatin1String("service") || !kestu::listingHas(listing, it.value()))
            continue;
        appStop(i, QStringLiteral("Stopped"));
        if (!rowsLive(self, generation, wasActive))
            return;
    }
}

void Kestu::startaction()
{
    QPointer<Kestu> self(this);
    const int generation = rowsGeneration;
    const bool wasActive = statusTimer && statusTimer->isActive();
    for (int i = 0; i < ui->appCount && i < ui->appTypes.size(); ++i) {
        if (ui->appTypes[i] != QLatin1String("service"))
            continue;
        appStart(i, QStringLiteral("Started"));
        if (!rowsLive(self, generation, wasActive))
            break;
        ms_delay(kestu::timing::startGapMs);
        if (!rowsLive(self, generation, wasActive))
            break;
    }
    if (!self)
        return;
    applyActions(this, {false, true, true});
}

void Kestu::stopaction()
{
    QPointer<Kestu> self(this);
    stopAllRunningApps();
    if (!self)
        return;
    applyActions(this, {true, false, false});
}

void Kestu::restartaction()
{
    QPointer<Kestu> self(this);
    const int generation = rowsGeneration;
    const bool wasActive = statusTimer && statusTimer->isActive();
    for (int i = 0; i < ui->appCount && i < ui->appTypes.size(); ++i) {
        if (ui->appTypes[i] != QLatin1String("service"))
            continue;
        restartApp(i);
        if (!rowsLive(self, generation, wasActive))
            return;
    }
}

void Kestu::startApps()
{
    QPointer<Kestu> self(this);
    const int generation = rowsGeneration;
    const bool wasActive = statusTimer && statusTimer->isActive();
    for (int i = 0; i < ui->appCount && i < ui->appFullNames.size(); ++i) {
        if (kesstart::_readSettings(ui->appFullNames[i]) != QLatin1String("true"))
            continue;
        if (appsHeldByJobs.contains(ui->appNames.value(i)))
            continue;  // a package job is replacing its files
        appStart(i, QStringLiteral("Started"));
        if (!rowsLive(self, generation, wasActive))
            return;
    }
}

void Kestu::runApp()
{
    if (runningAppsBeforeUpdate.isEmpty())
        return;
    QPointer<Kestu> self(this);
    const int generation = rowsGeneration;
    const bool wasActive = statusTimer && statusTimer->isActive();
    for (int i = 0; i < ui->appCount && i < ui->appNames.size(); ++i) {
        if (!runningAppsBeforeUpdate.contains(ui->appNames[i]) || appsHeldByJobs.contains(ui->appNames[i]))
            continue;
        // values() gives the names in the map's order for the index: last recorded first.
        for (const QString &name : processList.values(i)) {
            if (!isProcessRunning(name)) {
                appStart(i, QStringLiteral("Started"));
                break;
            }
        }
        if (!rowsLive(self, generation, wasActive))
            break;
        delay(2);
        if (!rowsLive(self, generation, wasActive))
            break;
    }
    runningAppsBeforeUpdate.clear();
}

// ---- exit ----

void Kestu::kestuClose()
{
    stopAllRunningApps();
    shut();
}

void Kestu::shut() { exitProcess(1); }
