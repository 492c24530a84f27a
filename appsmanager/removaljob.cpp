#include "appsmanager/removaljob.h"

#include "appsmanager/appstop.h"
#include "appsmanager/jobrules.h"
#include "common/log.h"
#include "common/registry.h"
#include "services/kesstart.h"

#include <QtConcurrent>

namespace {
const int kTickMs = 100;  // the bar follows the task from the GUI thread; the task never waits for it
}

RemovalJob::RemovalJob(const Request &request, Flag busyFlag, QObject *parent)
    : QObject(parent), req(request), busy(std::move(busyFlag))
{
    ticker.setInterval(kTickMs);
    connect(&ticker, &QTimer::timeout, this, &RemovalJob::tick);
}

RemovalJob::~RemovalJob()
{
    if (!isRunning())
        return;
    disconnect(this, nullptr, nullptr, nullptr);  // whoever listened may be going too
    cancelFlag->store(true);
    if (watcher) {
        // The page goes while the folder is being deleted: wait for the task (it stops at
        // its next entry) and record what it did.
        watcher->waitForFinished();
        deletionEnded(watcher->result());
        return;
    }
    end(Status::Cancelled, req.fullname + QStringLiteral(" Removal cancelled"));
}

bool RemovalJob::stopRequested() const { return cancelFlag->load() || (busy && !busy->load()); }

void RemovalJob::start()
{
    if (started)
        return;
    started = true;
    QString why;
    target = pkg::removalFolder(req.quorname, &why);
    if (target.isEmpty()) {
        end(Status::Refused, QStringLiteral("Refused to remove ") + req.fullname + QStringLiteral(": ") + why);
        return;
    }
    // Removing the files of an app the registry cannot say is gone would leave it listed.
    const registry::Read current = registry::readFile();
    if (!current.parsed) {
        end(Status::Refused, QStringLiteral("Could not remove ") + req.fullname
                                 + QStringLiteral(": the apps file could not be read (") + current.error + ")");
        return;
    }
    ticker.start();
    stopper = new AppStop(req.quorname, this);
    connect(stopper, &AppStop::done, this, [this]() {
        if (!isRunning())
            return;
        if (stopRequested()) {
            end(Status::Cancelled, req.fullname + QStringLiteral(" Removal cancelled"));
            return;
        }
        startDeletion();
    });
    stopper->start();
}

void RemovalJob::cancel()
{
    if (!isRunning())
        return;
    cancelFlag->store(true);
    if (watcher)
        return;  // the task stops at its next entry; its end records what it did
    end(Status::Cancelled, req.fullname + QStringLiteral(" Removal cancelled"));
}

void RemovalJob::startDeletion()
{
    auto *w = new QFutureWatcher<removal::Outcome>(this);
    watcher = w;
    connect(w, &QFutureWatcherBase::finished, this, [this, w]() {
        if (watcher != w)
            return;  // already taken by the destructor
        deletionEnded(w->result());
    });
    const QString folder = target;
    auto cancel = cancelFlag;
    Flag b = busy;
    auto progress = counters;
    w->setFuture(QtConcurrent::run([folder, cancel, b, progress]() {
        return removal::removeTree(
            folder, [cancel, b]() { return cancel->load() || (b && !b->load()); }, progress.get());
    }));
    emit taskStarted(w);
}

void RemovalJob::tick()
{
    if (isRunning() && busy && !busy->load())
        cancel();
    if (watcher)
        emit progress(counters->done.load(), counters->count.load());
}

void RemovalJob::deletionEnded(const removal::Outcome &files)
{
    if (watcher) {
        watcher->deleteLater();
        watcher = nullptr;
    }
    if (!isRunning())
        return;
    result.files = files;
    emit progress(counters->done.load(), counters->count.load());
    record();
    if (files.gone) {
        end(Status::Done, QString());
        kestu::log(req.fullname + QStringLiteral(" Uninstalled"));
        return;
    }
    QString left = req.fullname + QStringLiteral(" was not removed completely: ") + target + QStringLiteral(" remains");
    if (!files.firstError.isEmpty())
        left += QStringLiteral(" (") + files.firstError + QStringLiteral(")");
    end(files.stopped ? Status::Cancelled : Status::Done, left);
}

// The registry member and the auto-start key go once the deletion has begun, whatever it
// reached: what is left is no longer an app that could run.
void RemovalJob::record()
{
    if (recorded)
        return;
    recorded = true;
    QString error;
    result.registryWritten = registry::update([this](QJsonObject &apps) { apps.remove(req.aid); }, &error);
    if (!result.registryWritten)
        kestu::log(req.fullname + QStringLiteral(" is still listed: the apps file could not be written (") + error + ")");
    kesstart::_removeSettings(req.fullname);
    if (stopper)
        stopper->handOver();  // the rebuild that the write causes starts what still exists again
}

void RemovalJob::end(Status status, const QString &message)
{
    if (result.status != Status::Running)
        return;
    ticker.stop();
    if (!recorded && stopper)
        stopper->undo();  // nothing was deleted: what was stopped runs again
    result.status = status;
    result.message = message;
    if (!message.isEmpty())
        kestu::log(message);
    emit finished();
}
