#pragma once
// Stopping what runs from an app's files before a job replaces or deletes them: the app's
// own running copy, or for the default PHP build every running web server. The stop is
// taken as done only once the process table no longer shows the processes. Until the job
// ends, a rebuild of the main window starts none of the stopped apps again.
//
// Runs on the GUI thread's event loop; nothing waits in a nested loop.
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QTimer>

class AppStop : public QObject
{
    Q_OBJECT
public:
    explicit AppStop(const QString &quorname, QObject *parent = nullptr);
    ~AppStop() override;  // releases what it still holds

    // Records the running apps for the main window's restart after its rebuild, stops
    // what must stop and emits done() once it has stopped (or at once when nothing runs).
    void start();
    // The apps it stopped.
    const QStringList &stopped() const { return stoppedApps; }

    // The job changed the stack and a registry write follows: its rebuild starts again the
    // stopped apps, so they are recorded as running before it and no longer held.
    void handOver();
    // The job ended without a change: the stopped apps start again, the names only this
    // stop recorded go again, nothing stays held. Polling ends.
    void undo();

signals:
    void done();

private:
    void poll();
    void release();

    QString quorname;
    QStringList stoppedApps;
    QSet<QString> addedToRunning;  // names this stop put into runningAppsBeforeUpdate
    QSet<QString> held;            // names this stop put into appsHeldByJobs
    QTimer pollTimer;
    int polls = 0;
};
