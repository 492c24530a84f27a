#include "platform/platform.h"

#include "common/jsonfile.h"
#include "services/loginitem.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QVersionNumber>

#include <cstdio>

#include <dirent.h>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "platform/platform_common.inc"

namespace platform {

int commandNameLength() { return 15; }

QVector<ProcessEntry> processTable()
{
    if (tableOverride())
        return tableOverride()();
    QVector<ProcessEntry> table;
    // readdir(3) and plain read(2): no sorting, no QString per folder name, and no
    // QFile buffering, which costs more than the tiny file itself.
    DIR *proc = ::opendir("/proc");
    if (!proc)
        return table;
    const int procFd = ::dirfd(proc);
    table.reserve(512);
    char path[48];
    char buf[128];  // name is at most 15 bytes; the state follows it
    while (const dirent *entry = ::readdir(proc)) {
        const char *name = entry->d_name;
        qint64 pid = 0;
        const char *c = name;
        for (; *c >= '0' && *c <= '9'; ++c)
            pid = pid * 10 + (*c - '0');
        if (c == name || *c != '\0' || c - name > 18)
            continue;
        // "stat" gives the name and the state in one read: "pid (name) S ...". A zombie
        // has ended, even while nobody has reaped it yet.
        std::snprintf(path, sizeof path, "%s/stat", name);
        const int fd = ::openat(procFd, path, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;  // the process ended meanwhile
        const ssize_t n = ::read(fd, buf, sizeof buf);
        ::close(fd);
        if (n <= 0)
            continue;
        const char *open = static_cast<const char *>(std::memchr(buf, '(', size_t(n)));
        const char *close = nullptr;
        for (const char *q = buf + n - 1; q > buf; --q)
            if (*q == ')') { close = q; break; }
        if (!open || !close || close < open || close + 2 >= buf + n)
            continue;
        const char state = close[2];
        if (state == 'Z' || state == 'X')
            continue;
        table.append({pid, QString::fromUtf8(open + 1, int(close - open - 1))});
    }
    ::closedir(proc);
    return table;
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

void setDockMenu(QMenu *) {}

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

}  // namespace platform
