#pragma once
// One removal of an installed app, without widgets: stop its running copy (confirmed by
// the process table), delete its app folder on a pool thread, then remove its registry
// member (one write) and its auto-start setting. The package folder stays.
//
// Nothing waits in a nested event loop. The job ends exactly once with finished().
// Cancelled before the deletion began, it changes nothing and starts again what it
// stopped; cancelled during the deletion (the window closes), the deletion stops at its
// next entry and the registry and settings are still updated, since the app is no longer
// whole.
#include <QFutureWatcher>
#include <QJsonObject>
#include <QObject>
#include <QTimer>
#include <atomic>
#include <memory>

#include "appsmanager/treeremoval.h"

class AppStop;

class RemovalJob : public QObject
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
        removal::Outcome files;   // what the deletion did
        bool registryWritten = false;
    };
    using Flag = std::shared_ptr<std::atomic_bool>;

    // busy: the page's flag, set while the job runs; clearing it (the window closes)
    // cancels the job.
    RemovalJob(const Request &request, Flag busy, QObject *parent = nullptr);
    ~RemovalJob() override;  // a running job is cancelled; a running deletion is awaited and recorded

    void start();
    void cancel();
    bool isRunning() const { return result.status == Status::Running && started; }
    const Outcome &outcome() const { return result; }
    const Request &request() const { return req; }
    QString folder() const { return target; }

signals:
    // The card's bar: the number of the file just deleted in the folder being emptied and
    // the number of files it holds.
    void progress(int value, int count);
    void taskStarted(QFutureWatcherBase *watcher);
    void finished();

private:
    void startDeletion();
    void deletionEnded(const removal::Outcome &files);
    void record();
    void end(Status status, const QString &message);
    void tick();
    bool stopRequested() const;

    Request req;
    Flag busy;
    std::shared_ptr<std::atomic_bool> cancelFlag = std::make_shared<std::atomic_bool>(false);
    std::shared_ptr<removal::Progress> counters = std::make_shared<removal::Progress>();
    Outcome result;
    QString target;
    bool started = false;
    bool recorded = false;
    AppStop *stopper = nullptr;
    QFutureWatcher<removal::Outcome> *watcher = nullptr;
    QTimer ticker;
};
