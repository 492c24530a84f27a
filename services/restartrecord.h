#pragma once
// The services to start again after a package job, one record per job. A job's record
// stays its own until the job hands it over just before its registry write: a rebuild
// that runs meanwhile (an earlier job's) neither starts nor drops it. Handed over, the
// record joins runningAppsBeforeUpdate, which the rebuild after that write consumes.
//
// The apps a job holds (it is replacing or deleting their files) stay held (isHeld)
// while any job holds them; a rebuild starts none of them, and hands what it would have
// started to the job that holds it.
//
// This module makes every write of both: the rest of the program reads them only.
//
// GUI thread only.
#include <QSet>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <functional>

// Folder names of the services to start again after a change of the installed apps; the
// rebuild's restart takes them (kestu::restarts::takeToStartAgain).
extern const QSet<QString> &runningAppsBeforeUpdate;

namespace kestu::restarts {

using RecordId = quint64;

// A new, empty record.
RecordId open();
// What ran when the job began: the rebuild after its registry write starts it again.
void recordRunning(RecordId job, const QStringList &folders);
// What the job stopped (or a rebuild left to it): started again however the job ends.
void recordStopped(RecordId job, const QString &folder);
// The job is replacing the app's files: no rebuild starts it meanwhile.
void hold(RecordId job, const QString &folder);

// The job's registry write follows: its record joins runningAppsBeforeUpdate and its
// holds end. Also for a job that goes without saying how it ended: the next rebuild
// starts what it stopped. Does nothing for a record that is gone.
void handOver(RecordId job);
// The job ended without a change: its record and holds go. Returns what it stopped, to
// be started again by the job itself.
QStringList close(RecordId job);

// For a rebuild that would start this app while a job holds it: the app goes into the
// holding job's record. False when no open record holds it.
bool deferToHolder(const QString &folder);
// True while an open record holds the app.
bool isHeld(const QString &folder);
// Every app an open record holds.
const QSet<QString> &heldApps();

// Notes these apps among those to start again.
void startAgain(const QStringList &folders);
// Notes the active apps that run now among those to start again, and returns them.
QStringList recordRunningNow();
// The step before a registry write that makes a rebuild: notes what runs now, then writes;
// when the write fails, no rebuild follows, so the set goes back to what it was.
bool recordRunningAround(const std::function<bool()> &write);
// Everything noted to start again, which the set no longer holds.
QSet<QString> takeToStartAgain();

// Forgets every record, hold and name: a fresh program state.
void forgetAll();

}  // namespace kestu::restarts
