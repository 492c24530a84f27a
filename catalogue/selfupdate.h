#pragma once
// The program's own update, as steps without widgets: its files, the handshake with the
// status timer that stops the services, checking and applying the archive on a pool
// thread, making the program file executable, and the restart into the new copy.
#include "common/archive.h"
#include "common/job.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>

namespace kestu::selfupdate {

QString archivePath();          // PATH + "/update.zip"
QString stopRequestPath();      // PATH + "/kestu/data/update"
QString replacedFolder();       // PATH + "/kestu/kestu_del"
QString previousVersionPath();  // PATH + "/kestu/data/update_pending.txt"
QString stoppedServicesPath();  // PATH + "/kestu/data/update_services.txt"
QString stagingFolder();        // PATH + "/kestu/kestu_new": the archive unpacks here first
QString journalPath();          // the update's journal in the jobs' journal folder

// ---- the update stop request ----
// The status timer deletes the request and then stops every running service; it marks
// that stop with a StopScope, so the update knows when the services are really down.
class StopScope
{
public:
    StopScope();
    ~StopScope();
    StopScope(const StopScope &) = delete;
    StopScope &operator=(const StopScope &) = delete;
};
// The request has been taken and no stop it caused is still running.
bool stopRequestServed();

// ---- the services the update stopped ----
// Written (atomically, one folder name a line, added to what is there) when the status
// timer takes the request and before it stops anything; it lies outside the update's
// files, so it is there whether the update stands or a start undoes it. The copy that
// starts next takes it once and starts them again. A failed or cancelled update drops
// it: its services stay stopped until the user starts them.
bool recordStoppedServices(const QStringList &folders, QString *error = nullptr);
// Reads the record and deletes it.
QStringList takeStoppedServices();
void dropStoppedServices();

// ---- checking and applying (pool thread) ----
struct Checked {
    bool ok = false;
    bool cancelled = false;
    QString detail;   // why it failed, for the log
    QStringList names;  // the archive's entry names
    int entries() const { return names.size(); }
};
// Reads the whole archive before anything is touched: the checksum when one is given
// (hex SHA-256), then archive::check (readable, every entry safe, CRCs good).
Checked checkArchive(const QString &path, const QString &sha256, const archive::CancelFlag &cancel);

struct Applied {
    archive::Outcome outcome;
    QStringList undoProblems;  // steps the undo could not do (failed or cancelled unpack)
    int moved = 0;             // moves that put the update in place (success)
};

// The archive checked and unpacked in one pass into the staging folder of root, before
// anything of root changes: the checksum when one is given (hex SHA-256, read beside the
// unpack), every entry rule and CRC. previousVersion, when not null, is staged as the
// post-update step's record with the update's files. A failure or cancel leaves no staging
// folder. An earlier run's unfinished journal is undone first. cancel and progress of opt
// are the caller's.
struct Staged {
    bool ok = false;
    bool cancelled = false;
    QString detail;            // why it failed, for the log
    qint64 entries = 0;        // entries unpacked
    QByteArray archiveId;      // which file was unpacked (placeStaged checks it is still there)
    QStringList undoProblems;  // an earlier run's journal that could not be undone wholly
};
Staged stageArchive(const QString &path, const QString &sha256, const QString &root, const archive::Options &opt,
                    const QString &previousVersion = QString());
// Removes a staged update that will not be placed.
void discardStaged(const QString &root);
// Moves the staged update over root under a durable journal: each file it replaces goes
// to aside (under its relative path), the journal's plan is on disk before the first move,
// and its last record marks the update done. A failed move is undone; so is one that a
// kill interrupts, at the next start (recoverAtStart). Fails, touching nothing, when the
// archive at path is no longer the file that was staged (outcome.unopened).
Applied placeStaged(const QString &path, const QString &root, const QString &aside, const QByteArray &archiveId);
// Both in a row, without a checksum. names: unused, kept for callers of checkArchive.
Applied applyArchive(const QString &path, const QStringList &names, const QString &root, const QString &aside,
                     archive::Options opt, const QString &previousVersion = QString());

// The downloaded archive on its way in, as one job: checked and unpacked into the staging
// folder on a pool thread (stageArchive), then the stop request for the status timer and a
// wait until it is served (or the wait is over), then placeStaged on a pool thread.
// progress() follows the unpack (maximum 0: the text only, before the first entry); a
// failure ends it with failureLines(), the lines to log in order. cancel() stops the
// unpack at its next entry, or ends the wait and takes the request back; the staging
// folder goes either way.
class ApplyJob : public Job
{
    Q_OBJECT
public:
    struct Request {
        QString archive;          // the downloaded update archive
        QString sha256;           // hex; empty: none given
        QString root;             // the install root it unpacks over
        QString aside;            // where the files it replaces go
        QString previousVersion;  // for the post-update step's record
    };
    explicit ApplyJob(const Request &request, QObject *parent = nullptr);
    ~ApplyJob() override;  // a running task is told to stop and awaited

    const QStringList &failureLines() const { return lines; }

protected:
    void run() override;
    void stop() override;

private:
    void staged(const Staged &s);
    void stopTick();
    void place();
    void applied(const Applied &a);
    void fail(const QStringList &why);
    // The staged update goes on a pool thread, then done() (cancelled or failed).
    void discard(std::function<void()> done);

    Request req;
    QByteArray archiveId;  // from the staging
    bool isStaged = false;  // a staging folder waits to be placed
    QTimer stopWait;
    int stopWaitedMs = 0;
    QPointer<QFutureWatcherBase> watcher;
    QStringList lines;
};

// Early at every start, before anything else touches the root: every unfinished job's
// journal is undone, done ones are cleaned up, and what an interrupted update left (its
// archive, partial file, stop request, staging folder) goes. Returns the lines to log.
QStringList recoverAtStart();

// ---- after a successful unpack ----
// The program file: the running executable when it lies inside the install root, else
// where the update archive puts it in the root ("/Kestu.app/Contents/MacOS/Kestu").
QString programFile();
// Sets the file's mode to 0755; when that is refused, runs "sudo -S chmod 0755 <file>"
// with the password on sudo's standard input. done(true) when the mode is now set; it is
// called once: at once when no sudo was needed or it could not start, else when sudo
// ends or after waitMs, whichever comes first.
void makeExecutable(const QString &file, const QString &password, std::function<void(bool)> done,
                    int waitMs = 10000);

// Ends this copy so that a new one starts: by default it marks the restart and ends the
// event loop; main starts the new copy once it has released the single-instance port.
// Tests replace it to watch the restart.
extern std::function<void()> endForRestart;
bool restartRequested();
// main's part, after the port is released: starts applicationFilePath() with
// arguments().mid(1) when a restart was asked for. True when a copy was started.
bool startNewCopyIfRequested();

}  // namespace kestu::selfupdate
