#pragma once
// Stopping what runs from an app's files before a job replaces or deletes them: the app's
// own running copy, or for the default PHP build every running web server. The stop is
// taken as done only once the process table no longer shows the processes. Until the job
// ends, a rebuild of the main window starts none of the stopped apps again.
//
// Runs on the GUI thread's event loop; nothing waits in a nested loop.
#include "services/restartrecord.h"

#include <QObject>
#include <QStringList>
#include <QTimer>

class AppStop : public QObject
{
    Q_OBJECT
public:
    explicit AppStop(const QString &quorname, QObject *parent = nullptr);
    ~AppStop() override;  // an open record goes to the next rebuild, as after a hand-over

    // Records the running apps in the job's own record for the main window's restart
    // after its rebuild, stops what must stop and emits done() once it has stopped (or at
    // once when nothing runs).
    void start();
    // The apps it stopped.
    const QStringList &stopped() const { return stoppedApps; }

    // The job changed the stack and a registry write follows: its rebuild starts again the
    // recorded and stopped apps, so the record goes to it and nothing stays held.
    void handOver();
    // The job ended without a change: what it stopped (and what a rebuild left to it)
    // starts again, its record goes, nothing stays held. Polling ends.
    void undo();

signals:
    void done();

private:
    void poll();

    QString quorname;
    QStringList stoppedApps;
    kestu::restarts::RecordId record;  // this job's services to start again, and its holds
    QTimer pollTimer;
    int polls = 0;
};
