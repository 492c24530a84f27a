#pragma once
// Waits that end at the event closing a step, so "nothing happened" is checked once it
// would have happened, not after a guessed time.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileSystemWatcher>
#include <QSemaphore>
#include <QSignalSpy>
#include <QStringList>
#include <QThreadPool>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <memory>

#include "platform/platform.h"

#ifdef Q_OS_LINUX
#include <cerrno>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace testsupport::waitfor {

// Runs what is ready now (queued calls, file and socket notices, due timers, objects left
// for deletion), then once more for what those posted in turn.
inline void readyEvents()
{
    for (int round = 0; round < 2; ++round) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Returns once a timer of `intervalMs`, started now, has fired: a program timer of that
// interval that runs now has ticked by then, and what its tick posted has run.
inline void pastTick(int intervalMs)
{
    // A coarse timer may come up to 5% late.
    const int ms = intervalMs + intervalMs / 20 + 1;
    bool fired = false;
    QTimer::singleShot(ms, Qt::PreciseTimer, [&fired]() { fired = true; });
    QElapsedTimer t;
    t.start();
    while (!fired && t.elapsed() < ms + 10000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    if (!fired)
        qWarning("waitfor::pastTick: a %d ms timer had not fired after %lld ms", ms, t.elapsed());
    readyEvents();
}

// Returns once `timer` has ticked `count` more times, and what its last tick posted has run.
inline bool ticks(QTimer *timer, int count, int timeoutMs = 5000)
{
    QSignalSpy spy(timer, &QTimer::timeout);
    QDeadlineTimer deadline(timeoutMs);
    while (spy.size() < count && !deadline.hasExpired())
        spy.wait(int(qMax<qint64>(1, deadline.remainingTime())));
    readyEvents();
    if (spy.size() < count)
        qWarning("waitfor::ticks: timer \"%s\" (%d ms, %s) ticked %d of %d times within %d ms",
                 qPrintable(timer->objectName()), timer->interval(), timer->isActive() ? "active" : "stopped",
                 int(spy.size()), count, timeoutMs);
    return spy.size() >= count;
}

// Runs fn on a pool thread and returns once it has ended. QFuture::waitForFinished() may run
// a task that has not started yet on the waiting thread itself, so it proves nothing about
// another thread. A task that has not ended in time still holds what fn refers to: the test
// stops there, saying so.
inline void onPool(const std::function<void()> &fn, int timeoutMs = 10000)
{
    QSemaphore done;
    QThreadPool::globalInstance()->start([&] {
        fn();
        done.release();
    });
    if (!done.tryAcquire(1, timeoutMs))
        qFatal("waitfor::onPool: the pool task had not ended after %d ms", timeoutMs);
}

// Watches paths from its making on; wait() returns once a change to each of them has been
// delivered, so another watcher of the same paths has delivered its notice too.
class PathChanges
{
public:
    explicit PathChanges(const QStringList &paths)
        : watcher(kestu::platform::newFileWatcher(paths)), files(watcher.get(), &QFileSystemWatcher::fileChanged),
          folders(watcher.get(), &QFileSystemWatcher::directoryChanged)
    {
        pending = watcher->files() + watcher->directories();
    }
    bool wait(int timeoutMs = 5000)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!pending.isEmpty() && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
            for (const QSignalSpy *spy : {&files, &folders})
                for (const QList<QVariant> &args : *spy)
                    pending.removeAll(args.value(0).toString());
        }
        readyEvents();
        if (!pending.isEmpty())
            qWarning("waitfor::PathChanges: no change delivered within %d ms for %s", timeoutMs,
                     qPrintable(pending.join(QStringLiteral(", "))));
        return pending.isEmpty();
    }

private:
    std::unique_ptr<QFileSystemWatcher> watcher;
    QSignalSpy files, folders;
    QStringList pending;
};

#ifdef Q_OS_LINUX
// Processes this test started that still run (zombies count as ended), but for `except`.
inline QStringList runningChildren(const QList<qint64> &except = {})
{
    QStringList running;
    const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &task : tasks) {
        QFile f(QStringLiteral("/proc/self/task/%1/children").arg(task));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &pid : f.readAll().simplified().split(' ')) {
            if (pid.isEmpty() || except.contains(pid.toLongLong()))
                continue;
            QFile stat(QStringLiteral("/proc/%1/stat").arg(QString::fromLatin1(pid)));
            if (!stat.open(QIODevice::ReadOnly))
                continue;  // reaped meanwhile
            const QByteArray line = stat.readAll();
            const int close = line.lastIndexOf(')');
            if (close >= 0 && line.mid(close + 2, 1) != "Z")
                running << QString::fromLatin1(pid);
        }
    }
    return running;
}

// Returns once each of these processes has ended, whoever started them: each is held by a
// pidfd, which turns readable when its process ends. False, with a warning naming those
// left, when some still run after timeoutMs or cannot be watched.
inline bool processesEnded(const QList<qint64> &pids, int timeoutMs)
{
    QVector<pollfd> fds;
    QList<qint64> left;
    for (qint64 pid : pids) {
        const int fd = int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
        if (fd >= 0) {
            fds.append(pollfd{fd, POLLIN, 0});
            left.append(pid);
        } else if (errno != ESRCH) {  // ESRCH: it has ended already
            qWarning("waitfor::processesEnded: process %lld cannot be watched (errno %d)", pid, errno);
            for (const pollfd &p : qAsConst(fds))
                ::close(p.fd);
            return false;
        }
    }
    QDeadlineTimer deadline(timeoutMs);
    while (!fds.isEmpty()) {
        const int ready = ::poll(fds.data(), nfds_t(fds.size()), int(qMax<qint64>(0, deadline.remainingTime())));
        if (ready < 0 && errno != EINTR)
            break;
        for (int i = fds.size() - 1; i >= 0; --i) {
            if (fds[i].revents == 0)
                continue;
            ::close(fds[i].fd);
            fds.remove(i);
            left.removeAt(i);
        }
        if (ready == 0 || deadline.hasExpired())
            break;
    }
    for (const pollfd &p : qAsConst(fds))
        ::close(p.fd);
    if (!left.isEmpty()) {
        QStringList named;
        for (qint64 pid : qAsConst(left))
            named << QString::number(pid);
        qWarning("waitfor::processesEnded: still running after %d ms: %s", timeoutMs,
                 qPrintable(named.join(QStringLiteral(", "))));
    }
    return left.isEmpty();
}

// Makes programs started detached (whose parent ends at once) children of this test, so
// that childrenEnded() waits for them too.
inline void adoptDetached() { prctl(PR_SET_CHILD_SUBREAPER, 1); }

// Returns once every process this test started (and, after adoptDetached(), every detached
// one) has ended, but for the long-running ones in `except`: what a program would have done
// is done by then.
inline bool childrenEnded(const QList<qint64> &except = {}, int timeoutMs = 10000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!runningChildren(except).isEmpty()) {
        if (deadline.hasExpired()) {
            QStringList named;
            for (const QString &pid : runningChildren(except)) {
                QFile cmd(QStringLiteral("/proc/%1/cmdline").arg(pid));
                const QByteArray line = cmd.open(QIODevice::ReadOnly) ? cmd.readAll().replace('\0', ' ').trimmed() : "";
                named << pid + QStringLiteral(" (") + QString::fromLocal8Bit(line.left(120)) + QLatin1Char(')');
            }
            qWarning("waitfor::childrenEnded: still running after %d ms: %s", timeoutMs,
                     qPrintable(named.join(QStringLiteral(", "))));
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
    readyEvents();
    return true;
}
#endif

}  // namespace testsupport::waitfor
