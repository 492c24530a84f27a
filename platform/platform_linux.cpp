#include "platform/platform.h"

#include <QProcess>
#include <QVersionNumber>

#include <cstdio>

#include <dirent.h>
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
    // QFile buffering, which costs more than the tiny "comm" file itself.
    DIR *proc = ::opendir("/proc");
    if (!proc)
        return table;
    const int procFd = ::dirfd(proc);
    table.reserve(512);
    char path[48];
    char buf[64];
    while (const dirent *entry = ::readdir(proc)) {
        const char *name = entry->d_name;
        qint64 pid = 0;
        const char *c = name;
        for (; *c >= '0' && *c <= '9'; ++c)
            pid = pid * 10 + (*c - '0');
        if (c == name || *c != '\0' || c - name > 18)
            continue;
        std::snprintf(path, sizeof path, "%s/comm", name);
        const int fd = ::openat(procFd, path, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;  // the process ended meanwhile
        const ssize_t n = ::read(fd, buf, sizeof buf);
        ::close(fd);
        if (n <= 0)
            continue;
        int len = int(n);
        if (buf[len - 1] == '\n')
            --len;
        table.append({pid, QString::fromUtf8(buf, len)});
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

}  // namespace platform
