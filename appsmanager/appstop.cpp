#include "appsmanager/appstop.h"

#include "appsmanager/packagerules.h"
#include "common/globals.h"
#include "common/log.h"
#include "common/registry.h"
#include "common/timing.h"
#include "kestu.h"
#include "services/appcontrol.h"

AppStop::AppStop(const QString &name, QObject *parent) : QObject(parent), quorname(name)
{
    pollTimer.setSingleShot(true);
    connect(&pollTimer, &QTimer::timeout, this, &AppStop::poll);
}

AppStop::~AppStop() { release(); }

void AppStop::start()
{
    const QSet<QString> before = runningAppsBeforeUpdate;
    const QStringList running = Kestu::getRunningApps();
    for (const QString &name : qAsConst(runningAppsBeforeUpdate))
        if (!before.contains(name))
            addedToRunning.insert(name);

    const QStringList targets =
        pkg::appsToStop(running, quorname, Kestu::getDefaultPhp(quorname), registry::read());
    const QStringList toHold = QStringList(targets) << quorname;
    for (const QString &name : toHold) {
        if (!appsHeldByJobs.contains(name)) {
            appsHeldByJobs.insert(name);
            held.insert(name);
        }
    }
    for (const QString &name : targets) {
        QString refusal;
        switch (kestu::stopAppByName(name, nullptr, &refusal)) {
        case kestu::AppCommandResult::Started:
            stoppedApps.append(name);
            break;
        case kestu::AppCommandResult::NoPassword:
            kestu::log(QStringLiteral("Authentication Failed"));
            break;
        case kestu::AppCommandResult::NoAdmin:
            kestu::log(QStringLiteral("To Start Apache Service KESTU need be run in Adminstrator Mode."));
            break;
        case kestu::AppCommandResult::NothingToDo:
            if (!refusal.isEmpty())
                kestu::log(name + QStringLiteral(" was not stopped: ") + refusal);
            break;
        }
    }
    if (stoppedApps.isEmpty()) {
        emit done();
        return;
    }
    polls = 0;
    pollTimer.start(kestu::timing::pollMs);
}

void AppStop::poll()
{
    if (kestu::anyAppRunning(stoppedApps)) {
        if (++polls < kestu::timing::pollRounds) {
            pollTimer.start(kestu::timing::pollMs);
            return;
        }
        kestu::log(stoppedApps.join(QStringLiteral(", "))
                   + QStringLiteral(" did not stop; the files are replaced while it runs"));
    }
    emit done();
}

void AppStop::handOver()
{
    pollTimer.stop();
    release();
    for (const QString &name : qAsConst(stoppedApps))
        runningAppsBeforeUpdate.insert(name);
    addedToRunning.clear();
}

void AppStop::undo()
{
    pollTimer.stop();
    release();
    for (const QString &name : qAsConst(stoppedApps)) {
        if (kestu::startAppByName(name, nullptr) == kestu::AppCommandResult::NoPassword)
            kestu::log(QStringLiteral("Authentication Failed"));
    }
    stoppedApps.clear();
    for (const QString &name : qAsConst(addedToRunning))
        runningAppsBeforeUpdate.remove(name);
    addedToRunning.clear();
}

void AppStop::release()
{
    for (const QString &name : qAsConst(held))
        appsHeldByJobs.remove(name);
    held.clear();
}
