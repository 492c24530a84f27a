#include "appsmanager/appstop.h"

#include "common/globals.h"
#include "common/log.h"
#include "common/registry.h"
#include "common/timing.h"
#include "packages/packagerules.h"
#include "services/appcontrol.h"
#include "services/processlisting.h"

AppStop::AppStop(const QString &name, QObject *parent)
    : QObject(parent), quorname(name), record(kestu::restarts::open())
{
    pollTimer.setSingleShot(true);
    connect(&pollTimer, &QTimer::timeout, this, &AppStop::poll);
}

AppStop::~AppStop() { kestu::restarts::handOver(record); }

void AppStop::start()
{
    // The running apps go into this job's own record, not the shared set: a rebuild that
    // runs before this job's registry write (an earlier job's) must not consume them.
    const QStringList running = kestu::runningApps();
    kestu::restarts::recordRunning(record, running);

    const QStringList targets =
        kestu::pkg::appsToStop(running, quorname, kestu::registry::isDefaultPhp(quorname), kestu::registry::read());
    const QStringList toHold = QStringList(targets) << quorname;
    for (const QString &name : toHold)
        kestu::restarts::hold(record, name);
    for (const QString &name : targets) {
        QString refusal;
        switch (kestu::stopAppByName(name, nullptr, &refusal)) {
        case kestu::AppCommandResult::Started:
            stoppedApps.append(name);
            kestu::restarts::recordStopped(record, name);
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
        // With pollRounds at 3, the first two looks rearm the timer and the third gives up, yet
        // done() still follows.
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
    kestu::restarts::handOver(record);
}

void AppStop::undo()
{
    pollTimer.stop();
    QStringList toStart = stoppedApps;
    for (const QString &name : kestu::restarts::close(record))
        if (!toStart.contains(name))
            toStart.append(name);
    stoppedApps.clear();
    for (const QString &name : qAsConst(toStart)) {
        // One a rebuild left to this job may have been started meanwhile.
        if (kestu::anyAppRunning({name}))
            continue;
        if (kestu::startAppByName(name, nullptr) == kestu::AppCommandResult::NoPassword)
            kestu::log(QStringLiteral("Authentication Failed"));
    }
}

#include "moc_appstop.cpp"
