#include "platform/platform.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QVersionNumber>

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
    QDir proc(QStringLiteral("/proc"));
    const QStringList entries = proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    table.reserve(entries.size());
    char buf[64];
    for (const QString &entry : entries) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (!ok)
            continue;
        // Plain read(2): QFile's buffering costs more than the file itself here.
        const QByteArray path = "/proc/" + entry.toLatin1() + "/comm";
        const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        const ssize_t n = ::read(fd, buf, sizeof buf);
        ::close(fd);
        if (n <= 0)
            continue;
        int len = int(n);
        if (buf[len - 1] == '\n')
            --len;
        table.append({pid, QString::fromUtf8(buf, len)});
    }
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

}  // namespace platform
