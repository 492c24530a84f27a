#pragma once
// The services to start again after a package job, one record per job. A job's record
// stays its own until the job hands it over just before its registry write: a rebuild
// that runs meanwhile (an earlier job's) neither starts nor drops it. Handed over, the
// record joins runningAppsBeforeUpdate, which the rebuild after that write consumes.
//
// The apps a job holds (it is replacing or deleting their files) are in appsHeldByJobs
// while any job holds them; a rebuild starts none of them, and hands what it would have
// started to the job that holds it.
//
// GUI thread only.
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace kestu::restarts {

using Job = quint64;

// A new, empty record.
Job open();
// What ran when the job began: the rebuild after its registry write starts it again.
void recordRunning(Job job, const QStringList &folders);
// What the job stopped (or a rebuild left to it): started again however the job ends.
void recordStopped(Job job, const QString &folder);
// The job is replacing the app's files: no rebuild starts it meanwhile.
void hold(Job job, const QString &folder);

// The job's registry write follows: its record joins runningAppsBeforeUpdate and its
// holds end. Also for a job that goes without saying how it ended: the next rebuild
// starts what it stopped. Does nothing for a record that is gone.
void handOver(Job job);
// The job ended without a change: its record and holds go. Returns what it stopped, to
// be started again by the job itself.
QStringList close(Job job);

// For a rebuild that would start this app while a job holds it: the app goes into the
// holding job's record. False when no open record holds it.
bool deferToHolder(const QString &folder);

}  // namespace kestu::restarts
