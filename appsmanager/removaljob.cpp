#include "appsmanager/removaljob.h"

#include "appsmanager/appstop.h"
#include "appsmanager/jobrules.h"
#include "common/jsonfile.h"
#include "common/log.h"
#include "common/paths.h"
#include "common/registry.h"
#include "common/settings.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace kestu {

namespace {
bool present(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// rename(2): one step, a link moved as a link. Empty on success, else why not.
QString renamed(const QString &from, const QString &to)
{
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return QString();
    return QString::fromLocal8Bit(std::strerror(errno));
}
}  // namespace

RemovalJob::RemovalJob(const Request &request, QObject *parent) : Job(parent), req(request) {}

RemovalJob::~RemovalJob()
{
    if (!isRunning())
        return;
    disconnect(this, nullptr, nullptr, nullptr);  // whoever listened may be going too
    cancelFlag->store(true);
    if (QFutureWatcher<kestu::removal::Outcome> *w = watcher) {
        // The page goes while the folder is being deleted: wait for the task (it stops at
        // its next entry) and record what it did.
        w->waitForFinished();
        deletionEnded(w->result());
        return;
    }
    end(Status::Cancelled, req.fullname + QStringLiteral(" Removal cancelled"));
}

void RemovalJob::run()
{
    QString why;
    target = kestu::pkg::removalFolder(req.quorname, &why);
    if (target.isEmpty()) {
        end(Status::Refused, QStringLiteral("Refused to remove ") + req.fullname + QStringLiteral(": ") + why);
        return;
    }
    // Removing the files of an app the registry cannot say is gone would leave it listed.
    const kestu::registry::Read current = kestu::registry::readFile();
    if (!current.parsed) {
        end(Status::Refused, QStringLiteral("Could not remove ") + req.fullname
                                 + QStringLiteral(": the apps file could not be read (") + current.error + ")");
        return;
    }
    stopper = new AppStop(req.quorname, this);
    connect(stopper, &AppStop::done, this, [this]() {
        if (!isRunning())
            return;
        if (cancelRequested()) {
            end(Status::Cancelled, req.fullname + QStringLiteral(" Removal cancelled"));
            return;
        }
        hideAndRecord();
    });
    stopper->start();
}

void RemovalJob::stop()
{
    if (watcher)
        return;  // the task stops at its next entry; its end records what it did
    end(Status::Cancelled, req.fullname + QStringLiteral(" Removal cancelled"));
}

// Rename, then write, with no event served between: a crash leaves either the folder
// hidden and the app still listed (put back at the next start) or the app gone from the
// registry (the hidden folder is deleted then).
void RemovalJob::hideAndRecord()
{
    hidden = kestu::pkg::hiddenRemovalFolder(req.quorname);
    bool moved = false;
    if (present(target)) {
        if (present(hidden)) {
            // What an earlier removal left: out of the way, for the next start to delete.
            QString aside;
            for (int n = 1; aside.isEmpty() || present(aside); ++n)
                aside = kestu::paths::removedCopyOf(target, n);
            const QString why = renamed(hidden, aside);
            if (!why.isEmpty()) {
                end(Status::Refused, QStringLiteral("Could not remove ") + req.fullname + QStringLiteral(": ") + hidden
                                         + QStringLiteral(" is in the way (") + why + ")");
                return;
            }
        }
        const QString why = renamed(target, hidden);
        if (!why.isEmpty()) {
            end(Status::Refused, QStringLiteral("Could not remove ") + req.fullname
                                     + QStringLiteral(": its folder could not be moved out of sight (") + why + ")");
            return;
        }
        moved = true;
    }
    QString error;
    if (!record(&error)) {
        QString message = req.fullname + QStringLiteral(" was not removed: the apps file could not be written (")
                          + error + ")";
        if (moved) {
            const QString why = renamed(hidden, target);
            if (!why.isEmpty())
                message += QStringLiteral("; its folder stays at ") + hidden + QStringLiteral(" (") + why
                           + QStringLiteral(") and is put back at the next start");
        }
        end(Status::Refused, message);
        return;
    }
    if (!present(hidden)) {  // there was no folder to delete
        kestu::removal::Outcome nothing;
        nothing.gone = true;
        deletionEnded(nothing);
        return;
    }
    startDeletion();
}

void RemovalJob::startDeletion()
{
    const QString folder = hidden;
    const Flag cancel = cancelFlag;
    const std::shared_ptr<kestu::removal::Progress> progress = counters;
    // The task looks at the flag before each entry; the bar follows on the job's thread.
    const std::shared_ptr<kestu::Relay> toJob = relay;
    RemovalJob *self = this;
    watcher = runTask(
        [folder, cancel, progress, toJob, self]() {
            return kestu::removal::removeTree(
                folder,
                [cancel, toJob, self]() {
                    toJob->latest([self]() {
                        if (self->watcher)
                            self->showProgress();
                    });
                    return cancel->load();
                },
                progress.get());
        },
        [this](const kestu::removal::Outcome &files) {
            if (!watcher)
                return;  // already taken by the destructor
            deletionEnded(files);
        });
}

void RemovalJob::showProgress()
{
    const int count = counters->count.load();
    emit progress(req.fullname + QStringLiteral(" Removing... %p%"), qMin(counters->done.load(), count), count);
}

void RemovalJob::deletionEnded(const kestu::removal::Outcome &files)
{
    watcher = nullptr;
    if (!isRunning())
        return;
    result.files = files;
    showProgress();
    if (files.gone) {
        end(Status::Done, QString());
        kestu::log(req.fullname + QStringLiteral(" Uninstalled"));
        return;
    }
    QString left = req.fullname + QStringLiteral(" was not removed completely: ") + hidden
                   + QStringLiteral(" remains and is deleted at the next start");
    if (!files.firstError.isEmpty())
        left += QStringLiteral(" (") + files.firstError + QStringLiteral(")");
    end(files.stopped ? Status::Cancelled : Status::Done, left);
}

// One write drops the app's member and those of the libraries that lived in its folder,
// whose files go with it; then the auto-start key goes.
bool RemovalJob::record(QString *error)
{
    const QString removed = target;
    QStringList dropped;
    result.registryWritten = kestu::registry::update(
        [&](QJsonObject &apps) {
            const QStringList inside = kestu::pkg::membersInsideFolder(apps, removed, kestu::pkg::memberAppFolders(apps));
            for (const QString &key : inside) {
                const QJsonObject member = apps.value(key).toObject();
                const QString shown = kestu::jsonText(member, QStringLiteral("fullname"));
                if (key != req.aid)
                    dropped.append(shown.isEmpty() ? kestu::jsonText(member, QStringLiteral("name")) : shown);
                apps.remove(key);
            }
            apps.remove(req.aid);
        },
        error);
    if (!result.registryWritten)
        return false;
    recorded = true;
    for (const QString &name : qAsConst(dropped))
        kestu::log(name + QStringLiteral(" was removed with ") + req.fullname + QStringLiteral(", whose folder held it"));
    kestu::settings::remove(req.fullname);
    if (stopper)
        stopper->handOver();  // the rebuild that the write causes starts what still exists again
    return true;
}

void RemovalJob::end(Status status, const QString &message)
{
    if (!isRunning())
        return;
    if (!recorded && stopper)
        stopper->undo();  // nothing was deleted: what was stopped runs again
    result.status = status;
    result.message = message;
    if (!message.isEmpty())
        kestu::log(message);
    finish(status == Status::Done        ? kestu::JobOutcome::done()
           : status == Status::Cancelled ? kestu::JobOutcome::cancelledWith(message)
                                         : kestu::JobOutcome::failed(message));
}

}  // namespace kestu

#include "moc_removaljob.cpp"
