/*
 * Clears away unwanted files and folders by a quick rename now and leaves the slow deletion to a
 * later run. moveOut renames a path into the being-deleted folder under a free name, and
 * deleteWhereItIs queues a path that must be deleted in place. take empties that queue into a Run,
 * deleteAll works through the Run, and startDeleting joins the two on the pool and logs the lines
 * that come back. The queue is shared between threads, so it is touched only under queueLock.
 */
#include "common/leftovers.h"

#include "common/job.h"
#include "common/log.h"
#include "common/paths.h"
#include "common/treeremoval.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace kestu::leftovers {

namespace {

QMutex queueLock;
QVector<InPlace> &queue()
{
    static QVector<InPlace> q;
    return q;
}

QString sysError() { return QString::fromLocal8Bit(std::strerror(errno)); }

bool lstatOf(const QString &p, struct stat *st) { return ::lstat(QFile::encodeName(p).constData(), st) == 0; }

// The being-deleted folder, made when missing. Never a link: what goes in must stay in the root.
bool ensureFolder(const QString &folder, QString *why)
{
    struct stat st {};
    if (!lstatOf(folder, &st)) {
        QDir().mkpath(QFileInfo(folder).path());
        // EEXIST is accepted because the folder may have been made since the lstat above; the
        // second lstat then judges what really stands there.
        if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST) {
            *why = folder + QStringLiteral(": ") + sysError();
            return false;
        }
        if (!lstatOf(folder, &st)) {
            *why = folder + QStringLiteral(": ") + sysError();
            return false;
        }
    }
    if (!S_ISDIR(st.st_mode)) {
        *why = folder + QStringLiteral(" is not a folder");
        return false;
    }
    return true;
}

}  // namespace

std::function<void()> &beforeDeletionHook()
{
    static std::function<void()> hook;
    return hook;
}

bool moveOut(const QString &path_, QString *why_)
{
    QString ignored;
    QString *why = why_ ? why_ : &ignored;
    const QString path = QDir::cleanPath(path_);
    struct stat st {};
    if (!lstatOf(path, &st)) {
        // Only ENOENT means there is nothing to move; a refused lookup, say, is reported instead.
        if (errno == ENOENT)
            return true;
        *why = path + QStringLiteral(": ") + sysError();
        return false;
    }
    const QString folder = paths::beingDeletedFolder();
    // Twice: a run may take the (then empty) folder away between its making and the rename.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!ensureFolder(folder, why))
            return false;
        const QString base = folder + QLatin1Char('/') + QFileInfo(path).fileName();
        QString to = base;
        // Takes the first free name: with a and a-2 already in the folder, the next a becomes a-3.
        for (int n = 2; lstatOf(to, &st); ++n)
            to = base + QLatin1Char('-') + QString::number(n);
        if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(to).constData()) == 0)
            return true;
        // Saved before the message is built, since the string work may change errno.
        const int error = errno;
        *why = QStringLiteral("cannot move %1 to %2: %3").arg(path, to, sysError());
        // ENOENT can mean that the folder or the path itself vanished; only the former is worth a
        // second try.
        if (error != ENOENT)
            return false;
        if (!lstatOf(path, &st))
            return true;  // gone meanwhile
    }
    return false;
}

void deleteWhereItIs(const QString &path, const QString &doneLine, const QString &failedLine)
{
    QMutexLocker hold(&queueLock);
    queue().append({QDir::cleanPath(path), doneLine, failedLine});
}

Run take()
{
    Run run;
    run.folder = paths::beingDeletedFolder();
    QMutexLocker hold(&queueLock);
    // The swap leaves the queue empty, so an entry belongs to one run only.
    run.inPlace.swap(queue());
    return run;
}

QStringList deleteAll(const Run &run, const std::function<bool()> &stop)
{
    if (auto &hook = beforeDeletionHook())
        hook();
    QStringList lines;
    // A stop while the folder is being emptied skips the in-place entries as well.
    if (!removal::removeTree(run.folder, stop).stopped) {
        for (const InPlace &p : run.inPlace) {
            const removal::Outcome out = removal::removeTree(p.path, stop);
            if (out.stopped)
                break;  // still there at the next start, which decides again
            if (out.gone) {
                if (!p.doneLine.isEmpty())
                    lines << p.doneLine;
            } else if (!p.failedLine.isEmpty()) {
                lines << p.failedLine + (out.firstError.isEmpty() ? QString() : QStringLiteral(" (") + out.firstError + ")");
            }
        }
    }
    return lines;
}

void startDeleting(QObject *receiver, const std::shared_ptr<std::atomic_bool> &stop, std::function<void()> ended)
{
    // take() runs here, on the caller's thread; whatever is queued later waits for another run.
    kestu::runThenCallback(
        receiver, [run = take(), stop]() { return deleteAll(run, [stop]() { return stop->load(); }); },
        [ended](const QStringList &lines) {
            for (const QString &line : lines)
                kestu::log(line);
            if (ended)
                ended();
        });
}

}  // namespace kestu::leftovers
