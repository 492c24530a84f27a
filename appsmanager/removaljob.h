#pragma once
// One removal of an installed app, without widgets: stop its running copy (confirmed by
// the process table), rename its app folder out of sight (hiddenRemovalFolder), remove its
// registry member and those of the libraries that lived in its folder (one write) and its
// auto-start setting, then delete the hidden folder on a pool thread. The package folder
// stays. A crash at any point leaves a state the next start makes whole
// (removal::recoverAtStart): before the write the folder is put back, after it the
// hidden folder is deleted.
//
// Nothing waits in a nested event loop. The job ends exactly once with finished().
// Cancelled before the rename, it changes nothing and starts again what it stopped; a
// registry write that fails puts the folder back and changes nothing either. Cancelled
// during the deletion (the window closes), the deletion stops at its next entry; the app
// is already gone from the registry and what is left of the hidden folder goes at the
// next start.
#include <QFutureWatcher>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <memory>

#include "common/treeremoval.h"
#include "common/job.h"

class AppStop;

namespace kestu {

class RemovalJob : public Job
{
    Q_OBJECT
public:
    struct Request {
        QString quorname;  // the app's folder name
        QString aid;       // its registry key
        QString fullname;  // its auto-start key, and the text of the log lines
    };
    enum class Status { Running, Done, Refused, Cancelled };
    struct Outcome {
        Status status = Status::Running;
        QString message;          // why it was refused or what is left, for the log
        kestu::removal::Outcome files;   // what the deletion did
        bool registryWritten = false;
    };
    explicit RemovalJob(const Request &request, QObject *parent = nullptr);
    ~RemovalJob() override;  // a running job is cancelled; a running deletion is awaited and recorded

    const Outcome &outcome() const { return result; }
    const Request &request() const { return req; }
    QString folder() const { return target; }
    QString hiddenFolder() const { return hidden; }

    // progress(): the card's bar, as the number of the file just deleted in the folder
    // being emptied against the number of files it holds.

protected:
    void run() override;
    void stop() override;

private:
    void hideAndRecord();
    bool record(QString *error);
    void startDeletion();
    void deletionEnded(const kestu::removal::Outcome &files);
    void end(Status status, const QString &message);
    void showProgress();

    Request req;
    std::shared_ptr<kestu::removal::Progress> counters = std::make_shared<kestu::removal::Progress>();
    Outcome result;
    QString target;
    QString hidden;
    bool recorded = false;
    AppStop *stopper = nullptr;
    QPointer<QFutureWatcher<kestu::removal::Outcome>> watcher;
};

}  // namespace kestu
