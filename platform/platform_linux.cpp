#include "platform/platform.h"

#include "common/jsonfile.h"
#include "common/settings.h"
#include "platform/loginitemrules.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QProcess>
#include <QSettings>
#include <QVersionNumber>

#include <cstdio>
#include <cstdlib>

#include <dirent.h>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "platform/platform_common.inc"

namespace kestu::platform {

int commandNameLength() { return 15; }

namespace {

// A /proc folder name as a process id; 0 for anything else.
qint64 pidOfName(const char *name)
{
    qint64 pid = 0;
    const char *c = name;
    for (; *c >= '0' && *c <= '9'; ++c)
        pid = pid * 10 + (*c - '0');
    if (c == name || *c != '\0' || c - name > 18)
        return 0;
    return pid;
}

// Reads a small file whole with plain read(2); -1 when it cannot be read (the process
// may have ended meanwhile).
ssize_t readSmall(int dirFd, const char *path, char *buf, size_t size)
{
    const int fd = ::openat(dirFd, path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    const ssize_t n = ::read(fd, buf, size);
    ::close(fd);
    return n;
}

QString baseName(const QByteArray &path)
{
    const int slash = path.lastIndexOf('/');
    return QString::fromUtf8(slash < 0 ? path : path.mid(slash + 1));
}

}  // namespace

QVector<ProcessEntry> processTable()
{
    if (tableOverride())
        return tableOverride()();
    QVector<ProcessEntry> table;
    // readdir(3) and plain read(2) of "comm" only, the cheapest file a process has: no
    // sorting, no QString per folder name, no QFile buffering. Whether a process has
    // ended, and its full name, are read later for the few processes whose names matter.
    DIR *proc = ::opendir("/proc");
    if (!proc)
        return table;
    const int procFd = ::dirfd(proc);
    table.reserve(512);
    char path[48];
    char buf[64];  // the name is at most 15 bytes and a line feed
    while (const dirent *entry = ::readdir(proc)) {
        const qint64 pid = pidOfName(entry->d_name);
        if (pid <= 0)
            continue;
        std::snprintf(path, sizeof path, "%s/comm", entry->d_name);
        ssize_t n = readSmall(procFd, path, buf, sizeof buf);
        if (n <= 0)
            continue;  // the process ended meanwhile
        if (buf[n - 1] == '\n')
            --n;
        table.append({pid, QString::fromUtf8(buf, int(n))});
    }
    ::closedir(proc);
    return table;
}

ProcessDetails readProcessDetails(qint64 pid)
{
    ProcessDetails d;
    if (pid <= 0)
        return d;
    char folder[32];
    std::snprintf(folder, sizeof folder, "/proc/%lld", static_cast<long long>(pid));
    const int fd = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return d;
    // "stat" gives the name and the state in one read: "pid (name) S ...". A zombie has
    // ended, even while nobody has reaped it yet.
    char buf[256];
    const ssize_t n = readSmall(fd, "stat", buf, sizeof buf);
    if (n > 0) {
        const char *open = static_cast<const char *>(std::memchr(buf, '(', size_t(n)));
        const char *close = nullptr;
        for (const char *q = buf + n - 1; q > buf; --q)
            if (*q == ')') { close = q; break; }
        if (open && close && close > open && close + 2 < buf + n) {
            const char state = close[2];
            d.alive = state != 'Z' && state != 'X';
            d.command = QString::fromUtf8(open + 1, int(close - open - 1));
        }
    }
    // The full names matter only where the kernel may have cut the command name.
    if (d.alive && d.command.size() >= commandNameLength()) {
        char target[4096];
        const ssize_t len = ::readlinkat(fd, "exe", target, sizeof target - 1);
        if (len > 0) {
            QByteArray exe(target, int(len));
            if (exe.endsWith(" (deleted)"))
                exe.chop(10);
            d.fullNames.append(baseName(exe));
        }
        char args[4096];
        const ssize_t m = readSmall(fd, "cmdline", args, sizeof args);
        if (m > 0) {
            const QByteArray argv0(args, int(qstrnlen(args, size_t(m))));
            const QString name = baseName(argv0);
            if (!name.isEmpty() && !d.fullNames.contains(name))
                d.fullNames.append(name);
        }
    }
    ::close(fd);
    return d;
}

bool serviceModeAccess()
{
    // The panel's own settings stand in for the administrator's store: read, never
    // written here, so no file appears in the working folder.
    QSettings store(kestu::settings::filePath(), QSettings::IniFormat);
    store.value(QStringLiteral("KEServices"));
    return store.status() == QSettings::NoError && store.isWritable();
}

QString systemVersion()
{
    if (!versionOverride().isEmpty())
        return versionOverride();
    return QString();  // Linux: no minimum version
}

bool openInDefaultEditor(const QString &path)
{
    return QProcess::startDetached(QStringLiteral("xdg-open"), {path});
}

QStringList passwordProbeFolders() { return {QStringLiteral("/root/"), QStringLiteral("/etc/sudoers.d/")}; }

// Login items are XDG autostart entries in the user's autostart folder.

QString loginItemProgram() { return QCoreApplication::applicationFilePath(); }

namespace {
struct AutostartFile {
    QString path;
    kestu::loginitem::DesktopEntry entry;
};
QVector<AutostartFile> autostartFiles()
{
    QVector<AutostartFile> files;
    const QDir folder(kestu::loginitem::autostartFolder());
    for (const QFileInfo &info : folder.entryInfoList({QStringLiteral("*.desktop")}, QDir::Files, QDir::Name))
        files.append({info.filePath(), kestu::loginitem::parseDesktopEntry(kestu::readTextFile(info.filePath()))});
    return files;
}
}  // namespace

QStringList loginItems()
{
    QStringList programs;
    for (const AutostartFile &f : autostartFiles())
        if (f.entry.enabled)
            programs.append(f.entry.program);
    return programs;
}

bool addLoginItem(const QString &program, QString *error)
{
    QString target;
    for (const AutostartFile &f : autostartFiles()) {
        if (!kestu::loginitem::sameProgram(f.entry.program, program))
            continue;
        if (f.entry.enabled)
            return true;
        if (target.isEmpty())
            target = f.path;  // our own entry, switched off: switch it on again
    }
    const QString folder = kestu::loginitem::autostartFolder();
    if (!QDir().mkpath(folder)) {
        if (error)
            *error = QStringLiteral("cannot create ") + folder;
        return false;
    }
    // Never overwrite another program's entry that happens to have our file name.
    for (int n = 1; target.isEmpty(); ++n) {
        const QString candidate = folder + (n == 1 ? QStringLiteral("/kestu.desktop")
                                                   : QStringLiteral("/kestu-%1.desktop").arg(n));
        if (!QFileInfo::exists(candidate))
            target = candidate;
    }
    return kestu::writeFileAtomic(target, kestu::loginitem::desktopEntry(program).toUtf8(), error);
}

bool removeLoginItem(const QString &program, QString *error)
{
    bool ok = true;
    for (const AutostartFile &f : autostartFiles()) {
        if (!kestu::loginitem::sameProgram(f.entry.program, program))
            continue;
        QFile file(f.path);
        if (!file.remove()) {
            ok = false;
            if (error)
                *error = f.path + QStringLiteral(": ") + file.errorString();
        }
    }
    return ok;
}

QString programPickerFolder() { return QStringLiteral("/usr/bin"); }
QString programPickerFilter() { return QString(); }

QFileSystemWatcher *newFileWatcher(const QStringList &paths, QObject *parent)
{
    auto *watcher = new QFileSystemWatcher(parent);
    // The engine's inotify descriptor exists once the watcher does. A read with nothing
    // queued then returns at once (EAGAIN), and the engine reports nothing.
    if (DIR *fds = opendir("/proc/self/fd")) {
        while (const dirent *entry = readdir(fds)) {
            const int fd = std::atoi(entry->d_name);
            if (fd <= 2 || fd == dirfd(fds))
                continue;
            char target[64] = {};
            const QByteArray link = QByteArray("/proc/self/fd/") + entry->d_name;
            const ssize_t n = readlink(link.constData(), target, sizeof target - 1);
            if (n <= 0 || std::strcmp(target, "anon_inode:inotify") != 0)
                continue;
            const int flags = fcntl(fd, F_GETFL);
            if (flags >= 0 && !(flags & O_NONBLOCK))
                fcntl(fd, F_SETFL, flags | O_NONBLOCK);
        }
        closedir(fds);
    }
    if (!paths.isEmpty())
        watcher->addPaths(paths);
    return watcher;
}

}  // namespace kestu::platform
