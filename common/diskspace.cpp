/*
 * Measures free space with statvfs unless an override is set, and words the sizes and errors that
 * report a full disk. One mutex guards the override between freeSpace and its setter. The error
 * texts share noSpaceText(), so ENOSPC reads alike in both.
 */
#include "common/diskspace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>

#include <cerrno>
#include <sys/statvfs.h>

namespace kestu {

namespace {

QMutex overrideLock;
std::function<qint64(const QString &)> &overrideFn()
{
    static std::function<qint64(const QString &)> fn;
    return fn;
}

qint64 realFreeSpace(const QString &path)
{
    QString at = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    struct statvfs st;
    for (;;) {
        if (::statvfs(QFile::encodeName(at).constData(), &st) == 0)
            return qint64(st.f_bavail) * qint64(st.f_frsize);
        // Only a path that does not exist moves the search up a folder; other errors, such as
        // denied access, end it.
        if (errno != ENOENT && errno != ENOTDIR)
            return -1;
        const QString up = QFileInfo(at).path();
        // The root is its own parent, so the climb stops here.
        if (up == at)
            return -1;
        at = up;
    }
}

}  // namespace

qint64 freeSpace(const QString &path)
{
    std::function<qint64(const QString &)> fn;
    {
        // Copied under the lock but called after its release, so an override may call
        // setFreeSpaceOverride without deadlock.
        QMutexLocker l(&overrideLock);
        fn = overrideFn();
    }
    return fn ? fn(path) : realFreeSpace(path);
}

void setFreeSpaceOverride(std::function<qint64(const QString &)> fn)
{
    QMutexLocker l(&overrideLock);
    overrideFn() = std::move(fn);
}

QString noSpaceText() { return qt_error_string(ENOSPC); }

QString noSpaceText(qint64 needed, qint64 free)
{
    return noSpaceText() + QStringLiteral(" (needs ") + sizeText(needed) + QStringLiteral(", ") + sizeText(qMax<qint64>(free, 0))
           + QStringLiteral(" free)");
}

QString sizeText(qint64 bytes)
{
    const double kb = 1024.0, mb = kb * 1024, gb = mb * 1024;
    if (bytes < 1024)
        return QStringLiteral("%1 bytes").arg(bytes);
    // The unit is chosen before rounding: 1536 bytes gives "2 KB", and 1048575 gives "1024 KB".
    if (bytes < mb)
        return QStringLiteral("%1 KB").arg(qRound64(bytes / kb));
    if (bytes < gb)
        return QStringLiteral("%1 MB").arg(bytes / mb, 0, 'f', 1);
    return QStringLiteral("%1 GB").arg(bytes / gb, 0, 'f', 1);
}

QString writeErrorText(int err)
{
    return err == ENOSPC ? noSpaceText() : qt_error_string(err);
}

}  // namespace kestu
