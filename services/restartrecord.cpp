#include "services/restartrecord.h"

#include "services/processlisting.h"

#include <QMap>
#include <QSet>
#include <utility>

namespace {
QSet<QString> toStartAgain;
QSet<QString> heldByJobs;  // the names some open record holds
}  // namespace

const QSet<QString> &runningAppsBeforeUpdate = toStartAgain;

namespace kestu::restarts {

namespace {

struct Record {
    QStringList running;  // in the order recorded
    QStringList stopped;
    QSet<QString> held;
};

QMap<RecordId, Record> &records()
{
    static QMap<RecordId, Record> r;
    return r;
}

RecordId lastJob = 0;

void append(QStringList &list, const QString &name)
{
    if (!name.isEmpty() && !list.contains(name))
        list.append(name);
}

// Ends the record's holds; a name another record still holds stays held.
void release(RecordId job)
{
    const auto it = records().find(job);
    if (it == records().end())
        return;
    const QSet<QString> held = it->held;
    it->held.clear();
    for (const QString &name : held) {
        bool stillHeld = false;
        for (const Record &r : qAsConst(records()))
            stillHeld = stillHeld || r.held.contains(name);
        if (!stillHeld)
            heldByJobs.remove(name);
    }
}

}  // namespace

RecordId open()
{
    const RecordId job = ++lastJob;
    records().insert(job, Record());
    return job;
}

void recordRunning(RecordId job, const QStringList &folders)
{
    const auto it = records().find(job);
    if (it == records().end())
        return;
    for (const QString &name : folders)
        append(it->running, name);
}

void recordStopped(RecordId job, const QString &folder)
{
    const auto it = records().find(job);
    if (it != records().end())
        append(it->stopped, folder);
}

void hold(RecordId job, const QString &folder)
{
    const auto it = records().find(job);
    if (it == records().end() || folder.isEmpty())
        return;
    it->held.insert(folder);
    heldByJobs.insert(folder);
}

void handOver(RecordId job)
{
    const auto it = records().find(job);
    if (it == records().end())
        return;
    for (const QString &name : it->running + it->stopped)
        toStartAgain.insert(name);
    release(job);
    records().remove(job);
}

QStringList close(RecordId job)
{
    const auto it = records().find(job);
    if (it == records().end())
        return {};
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

bool isHeld(const QString &folder) { return heldByJobs.contains(folder); }

const QSet<QString> &heldApps() { return heldByJobs; }

void startAgain(const QStringList &folders)
{
    for (const QString &name : folders)
        toStartAgain.insert(name);
}

QStringList recordRunningNow()
{
    const QStringList running = kestu::runningApps();
    startAgain(running);
    return running;
}

bool recordRunningAround(const std::function<bool()> &write)
{
    const QSet<QString> before = toStartAgain;
    recordRunningNow();
    if (write())
        return true;
    toStartAgain = before;  // what others recorded stays theirs
    return false;
}

QSet<QString> takeToStartAgain() { return std::exchange(toStartAgain, QSet<QString>()); }

void forgetAll()
{
    records().clear();
    heldByJobs.clear();
    toStartAgain.clear();
}

}  // namespace kestu::restarts
