#pragma once
// One install or update of an app from the package service, without widgets: stop the running copy
// (confirmed by the process table), download the package archive, unzip it into the
// package folder, unpack its tarball into the app folder, fetch the libraries it needs the
// same way, then finish: configuration copies, one registry write, the install script.
// An update first checks that the package is the version the catalogue offers, before any
// installed file is touched; it keeps the descriptor's "upgrade_excludes", fetches its
// "upgrade_requires" and ends with the upgrade script.
//
// Downloads run on the GUI thread's event loop, archive work on pool threads; nothing
// waits in a nested event loop. The job ends exactly once with finished(); outcome() then
// says how. cancel() is the one way to stop it. A failed or cancelled job starts again what it stopped, arms the configuration
// watcher again and records nothing in the registry; it leaves no package archive or
// tarball behind, and the files as they were: each unit unpacks into a staging folder
// that a durable journal then puts in place (undone at the next start after a kill).
#include <QJsonObject>
#include <QObject>
#include <QStringList>
#include <QVector>
#include <memory>
#include <optional>

#include "common/job.h"
#include "common/names.h"
#include "packages/packagerules.h"
#include "packages/packageunit.h"

class AppStop;
namespace kestu {

class MoveJournal;

class PackageJob : public Job
{
    Q_OBJECT
public:
    struct Request {
        QString quorname;  // the app's folder name
        QString aid;       // its catalogue id (the package request)
        QString group;     // the page's group: decides the registry's "default" flag
        QString fullname;  // shown on the card and in the log
        QString downloadType = QStringLiteral("install");  // "install" or "update"
        QString version;   // update: the catalogue's version on offer, which the package must be
        QString mod;       // update: the catalogue's revision on offer
    };

    enum class Status { Running, Done, Failed, Cancelled };
    struct Outcome {
        Status status = Status::Running;
        QString message;             // the failure's log line; empty when done
        QStringList unpacked;        // folder names unpacked: libraries in order, the app last
        QStringList registeredAids;  // registry members written
        bool registryWritten = false;
        QJsonObject registry;        // the registry as written (or as read when nothing was written)
        QStringList stopped;         // apps this job stopped
    };

    // The log line of a unit that failed at a stage (the reason follows on a line of its
    // own): the download's line only for a network failure, and an archive that cannot be
    // written here is "Installation failed!" for an update too.
    static QString failureLine(PackageUnit::Stage stage, PackageUnit::Cause cause, bool update, const QString &fullname);

    explicit PackageJob(const Request &request, QObject *parent = nullptr);
    ~PackageJob() override;  // a running job is cancelled and cleaned up; running tasks are awaited

    const Outcome &outcome() const { return result; }
    const Request &request() const { return req; }

    // progress(): the card's bar. taskStarted(): whoever owns the window waits for it
    // before the window goes.

protected:
    void run() override;
    void stop() override;

private:
    struct Unit {  // the app or one library, as it passes through the stages
        kestu::AppName name;
        QString aid, fullname;
        bool isApp = false;
    };
    Unit appUnit() const;  // once the request's name is known to be a folder name

    void stopRunningCopy();
    void downloadUnit();
    void unitEnded();
    void unitUnpacked();
    void finishInstall();
    void finishUpdate();
    bool isUpdate() const;
    QString failedText() const;  // "Installation failed!" or "Updation failed!"
    void fail(const QString &line, const QString &detail = QString());
    void end(Status status, const QString &message);
    void cleanUp();
    QString failedLine() const;

    Request req;
    std::optional<kestu::AppName> app;  // the request's folder name, checked where it comes in
    Outcome result;
    bool cleaned = false;

    QVector<Unit> queue;   // libraries still to look at
    std::optional<Unit> unit;  // the one in hand
    PackageUnit *current = nullptr;
    qint64 unitSpace = 0;
    QString barText;       // format while the tarball unpacks
    AppStop *stopper = nullptr;
    bool watcherEmptied = false;
    // Every file the job changes goes through it, so a failure, a cancel or a kill leaves
    // the installed copy as it was.
    std::unique_ptr<kestu::MoveJournal> journal;
    bool openJournal();
    bool recordRegistry(const QStringList &aids);
    bool keepSeededFiles(const kestu::AppName &app);
    // The job stands once its done record is on disk; false (the job failed) when it is not.
    bool commitJournal();
};

}  // namespace kestu
