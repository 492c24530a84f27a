#include "common/treeremoval.h"

#include <QFile>
#include <QVector>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestu::removal {

namespace {

struct Walk {
    const std::function<bool()> &stop;
    Progress *progress;
    Outcome &out;

    bool stopping()
    {
        if (!out.stopped && stop && stop())
            out.stopped = true;
        return out.stopped;
    }
    void failed(const QString &path, int error)
    {
        ++out.failed;
        if (out.firstError.isEmpty())
            out.firstError = path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error));
    }
    void removedOne()
    {
        ++out.removed;
        if (progress)
            progress->total.fetch_add(1, std::memory_order_relaxed);
    }

    // Lets this user write into (and list) a folder of its own that refuses it.
    static bool allowOwner(int dirfd, const char *name)
    {
        struct stat st {};
        if (::fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
            return false;
        const mode_t wanted = (st.st_mode & 07777) | S_IRWXU;
        return wanted != (st.st_mode & 07777) && ::fchmodat(dirfd, name, wanted, 0) == 0;
    }

    // Empties the folder open as fd (its path for messages) and removes nothing else.
    void empty(int fd, const QString &path)
    {
        DIR *dir = ::fdopendir(fd);
        if (!dir) {
            failed(path, errno);
            ::close(fd);
            return;
        }
        struct Entry {
            QByteArray name;
            bool folder;
        };
        QVector<Entry> files, folders;
        errno = 0;
        while (struct dirent *e = ::readdir(dir)) {
            if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
                continue;
            bool isDir = e->d_type == DT_DIR;
            if (e->d_type == DT_UNKNOWN) {
                struct stat st {};
                isDir = ::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
            }
            (isDir ? folders : files).append({QByteArray(e->d_name), isDir});
        }
        const int dfd = ::dirfd(dir);
        if (progress) {
            progress->count.store(files.size(), std::memory_order_relaxed);
            progress->done.store(0, std::memory_order_relaxed);
        }
        for (int k = 0; k < files.size(); ++k) {
            if (stopping())
                break;
            const char *name = files[k].name.constData();
            int rc = ::unlinkat(dfd, name, 0);
            if (rc != 0 && (errno == EACCES || errno == EPERM) && allowOwner(dfd, ".")) 
                rc = ::unlinkat(dfd, name, 0);
            if (rc != 0 && errno != ENOENT) {
                failed(path + QLatin1Char('/') + QFile::decodeName(files[k].name), errno);
                continue;
            }
            removedOne();
            if (progress)
                progress->done.store(k + 1, std::memory_order_relaxed);
        }
        for (const Entry &sub : qAsConst(folders)) {
            if (stopping())
                break;
            removeFolder(dfd, sub.name.constData(), path + QLatin1Char('/') + QFile::decodeName(sub.name));
        }
        ::closedir(dir);
    }

    // Removes the entry `name` of the folder open as dirfd, a folder with all it holds.
    void removeFolder(int dirfd, const char *name, const QString &path)
    {
        int fd = ::openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0 && errno == EACCES && allowOwner(dirfd, name))
            fd = ::openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            if (errno == ELOOP || errno == ENOTDIR) {  // replaced by a link or a file meanwhile
                if (::unlinkat(dirfd, name, 0) == 0)
                    removedOne();
                else if (errno != ENOENT)
                    failed(path, errno);
            } else if (errno != ENOENT) {
                failed(path, errno);
            }
            return;
        }
        empty(fd, path);
        if (out.stopped)
            return;
        int rc = ::unlinkat(dirfd, name, AT_REMOVEDIR);
        if (rc != 0 && (errno == EACCES || errno == EPERM) && allowOwner(dirfd, "."))
            rc = ::unlinkat(dirfd, name, AT_REMOVEDIR);
        if (rc == 0)
            removedOne();
        else if (errno != ENOENT && errno != ENOTEMPTY && errno != EEXIST)
            failed(path, errno);  // a folder left non-empty was counted by what is in it
    }
};

}  // namespace

Outcome removeTree(const QString &folder, const std::function<bool()> &stop, Progress *progress)
{
    Outcome out;
    Walk walk{stop, progress, out};
    const QByteArray path = QFile::encodeName(folder);
    const QByteArray parent = QFile::encodeName(folder.section(QLatin1Char('/'), 0, -2, QString::SectionSkipEmpty | QString::SectionIncludeLeadingSep));
    const QByteArray name = QFile::encodeName(folder.section(QLatin1Char('/'), -1, -1, QString::SectionSkipEmpty));
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0) {
        out.gone = errno == ENOENT;
        if (!out.gone)
            walk.failed(folder, errno);
        return out;
    }
    const int parentFd = ::open(parent.isEmpty() ? "/" : parent.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentFd < 0) {
        walk.failed(folder, errno);
        return out;
    }
    if (S_ISDIR(st.st_mode)) {
        walk.removeFolder(parentFd, name.constData(), folder);
    } else if (::unlinkat(parentFd, name.constData(), 0) == 0) {  // a link (or a file): only it goes
        walk.removedOne();
    } else if (errno != ENOENT) {
        walk.failed(folder, errno);
    }
    // The file system's journal takes the deletions here, on the pool thread, rather than in
    // the first flush of a small file the GUI thread writes next (the registry).
    if (out.removed > 0)
        ::fsync(parentFd);
    ::close(parentFd);
    struct stat after {};
    out.gone = ::lstat(path.constData(), &after) != 0 && errno == ENOENT;
    return out;
}

}  // namespace kestu::removal
