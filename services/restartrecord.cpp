/*
 * Keeps one record per open job in a map that lives as long as the process. open hands out the
 * number the other calls take; handOver and close both end the record, the first by merging its
 * names into runningAppsBeforeUpdate, the second by returning what was stopped. Held names are
 * mirrored in appsHeldByJobs, so a change to one must be matched in the other.
 */
#include "services/restartrecord.h"

#include "common/globals.h"

#include <QMap>
#include <QSet>

namespace kestu::restarts {

namespace {

struct Record {
    QStringList running;  // in the order recorded
    QStringList stopped;
    QSet<QString> held;
};

QMap<Job, Record> &records()
{
    static QMap<Job, Record> r;
    return r;
}

Job lastJob = 0;

void append(QStringList &list, const QString &name)
{
    if (!name.isEmpty() && !list.contains(name))
        list.append(name);
}

// Ends the record's holds; a name another record still holds stays held.
void release(Job job)
{
    const auto it = records().find(job);
    if (it == records().end())
        return;
    // Copied and cleared first, so the scan below finds a name only in other records. If jobs 1
    // and 2 both hold an app, releasing 1 leaves it in appsHeldByJobs and releasing 2 removes it.
    const QSet<QString> held = it->held;
    it->held.clear();
    for (const QString &name : held) {
        bool stillHeld = false;
        for (const Record &r : qAsConst(records()))
            stillHeld = stillHeld || r.held.contains(name);
        if (!stillHeld)
            appsHeldByJobs.remove(name);
    }
}

}  // namespace

Job open()
{
    // Numbers start at 1, so the initial 0 belongs to no record.
    const Job job = ++lastJob;
    records().insert(job, Record());
    return job;
}

void recordRunning(Job job, const QStringList &folders)
{
    const auto it = records().find(job);
    if (it == records().end())
        return;
    for (const QString &name : folders)
        append(it->running, name);
}

void recordStopped(Job job, const QString &folder)
{
    const auto it = records().find(job);
    if (it != records().end())
        append(it->stopped, folder);
}

void hold(Job job, const QString &folder)
{
    const auto it = records().find(job);
    if (it == records().end() || folder.isEmpty())
        return;
    it->held.insert(folder);
    appsHeldByJobs.insert(folder);
}

void handOver(Job job)
{
    const auto it = records().find(job);
    if (it == records().end())
        return;
    for (const QString &name : it->running + it->stopped)
        runningAppsBeforeUpdate.insert(name);
    release(job);
    records().remove(job);
}

QStringList close(Job job)
{
    const auto it = records().find(job);
    if (it == records().end())
        return {};
    // Copied out before remove destroys the record.
    const QStringList stopped = it->stopped;
    release(job);
    records().remove(job);
    return stopped;
}

bool deferToHolder(const QString &folder)
{
    // The map is sorted by job number, so when several jobs hold the app the earliest opened one
    // gets it.
    for (auto it = records().begin(); it != records().end(); ++it) {
        if (it->held.contains(folder)) {
            append(it->stopped, folder);
            return true;
        }
    }
    return false;
}

}  // namespace kestu::restarts
