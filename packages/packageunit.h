#pragma once
// One package (an app or one library) on its way from the package service to its folder,
// without widgets: download its archive into its package folder, unzip it into the
// package's staging folder (only what a package holds), unpack its tarball into a staging
// folder beside its app folder, then put both in place under the caller's journal. The
// apps manager's jobs and the first-run installer run the same steps; each decides its
// own texts, order and what follows.
//
// Downloads run on the GUI thread's event loop, archive work on pool threads; the unit
// ends exactly once with finished(); outcome() then says how. A failed or cancelled unit
// leaves no archive, tarball or staging folder; what it had put in place the caller's
// journal undoes.
#include <QFutureWatcher>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>

#include "common/archive.h"
#include "common/job.h"
#include "common/names.h"

namespace kestu {

class Download;
class MoveJournal;

class PackageUnit : public Job
{
    Q_OBJECT
public:
    // Prepare: its folders and journal records; Tarball: the package holds none.
    enum class Stage { Prepare, Download, Unzip, Accept, Tarball, Untar, Place };
    enum class Status { Running, Done, Failed, Cancelled };
    // What a failed stage met, where the callers' texts differ by it: Local, a download that
    // failed on this machine (its file, its disk), not on the network; Missing, the archive
    // was gone when its stage began; Unopened, the archive could not be opened at all.
    enum class Cause { Other, Local, Missing, Unopened };
    struct Outcome {
        Status status = Status::Running;
        Stage stage = Stage::Download;  // where it ended
        Cause cause = Cause::Other;
        QString detail;                 // why it failed, for the log
        QJsonObject descriptor;         // the package's own "info.json" (once unzipped)
        QString folder;                 // its app folder (once known)
    };
    struct Options {
        QUrl url;
        bool update = false;  // the descriptor's "upgrade_excludes" stay as installed
        // After the unzip, before any installed file changes: false (with *why) fails the unit.
        std::function<bool(const QJsonObject &descriptor, QString *why)> accept;
    };
    // name: the package's folder name; journal: the caller's, open, outliving the unit.
    PackageUnit(const kestu::AppName &name, const QString &fullname, kestu::MoveJournal *journal,
                QObject *parent = nullptr);
    ~PackageUnit() override;  // a running task is told to stop and awaited

    void start(const Options &options);
    const Outcome &outcome() const { return result; }
    const kestu::AppName &name() const { return unitName; }
    QString fullname() const { return unitFullname; }

signals:
    void downloadProgress(qint64 received, qint64 total);  // total 0 when unknown
    void unpackStarted(qint64 space);                       // the tarball's step; space: its declared size
    void unpackProgress(qint64 bytes, qint64 space);        // on the GUI thread, as the task gets on
    void warning(const QString &line);                      // archive warnings and skipped entries

protected:
    void run() override;
    void stop() override;

private:
    void download();
    void unzip();
    void untar();
    void place();
    void runStep(std::function<kestu::archive::Outcome()> task, void (PackageUnit::*next)(const kestu::archive::Outcome &));
    void onUnzipped(const kestu::archive::Outcome &o);
    void onUntarred(const kestu::archive::Outcome &o);
    // An unpack step's end: false, with the unit ended, when it was cancelled or failed.
    bool stepSucceeded(const kestu::archive::Outcome &o, Stage stage, const QString &failure);
    void fail(Stage stage, const QString &detail, Cause cause = Cause::Other);
    void end(Status status, Stage stage, const QString &detail = QString(), Cause cause = Cause::Other);
    void removeLeftovers();

    kestu::AppName unitName;
    QString unitFullname;
    kestu::MoveJournal *journal;
    struct Warnings;
    std::shared_ptr<Warnings> warnings;
    Options opt;
    Outcome result;
    QString stage;  // the tarball's staging folder
    qint64 space = 0;
    QPointer<kestu::Download> transfer;
    QPointer<QFutureWatcherBase> watcher;  // the running pool task
};

}  // namespace kestu
