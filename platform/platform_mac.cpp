#include "platform/platform.h"

#include <QFileSystemWatcher>

#include "common/globals.h"
#include "platform/loginitemrules.h"

#include <QProcess>
#include <QSettings>
#include <QVersionNumber>

#include <libproc.h>
#include <sys/proc.h>
#include <sys/sysctl.h>
#include <sys/types.h>
#include <unistd.h>

#include "platform/platform_common.inc"

namespace kestu::platform {

int commandNameLength() { return 16; }

QVector<ProcessEntry> processTable()
{
    if (tableOverride())
        return tableOverride()();
    QVector<ProcessEntry> table;
    int mib[4] = {CTL_KERN, KERN_PROC, KERN_PROC_ALL, 0};
    size_t size = 0;
    // With no buffer given, this call only asks for the size needed.
    if (sysctl(mib, 4, nullptr, &size, nullptr, 0) != 0)
        return table;
    // Processes may start between the two calls, so an eighth is added: 80000 bytes become 90000.
    // If the list outgrows even that, the second call fails and the table stays empty.
    QByteArray buf(int(size + size / 8), 0);
    size = size_t(buf.size());
    if (sysctl(mib, 4, buf.data(), &size, nullptr, 0) != 0)
        return table;
    const auto *procs = reinterpret_cast<const struct kinfo_proc *>(buf.constData());
    // The second call has set size to the bytes it filled in, so the spare room is not read as
    // processes.
    const size_t count = size / sizeof(struct kinfo_proc);
    for (size_t i = 0; i < count; ++i)
        table.append({procs[i].kp_proc.p_pid, QString::fromUtf8(procs[i].kp_proc.p_comm)});
    return table;
}

ProcessDetails readProcessDetails(qint64 pid)
{
    ProcessDetails d;
    if (pid <= 0)
        return d;
    int mib[4] = {CTL_KERN, KERN_PROC, KERN_PROC_PID, int(pid)};
    struct kinfo_proc info {};
    size_t size = sizeof info;
    // For an id that no process has, sysctl can succeed and set size to 0. Comparing the id as
    // well rejects a 64-bit pid that int() has cut down to another process's number.
    if (sysctl(mib, 4, &info, &size, nullptr, 0) != 0 || size == 0 || info.kp_proc.p_pid != pid)
        return d;
    d.alive = info.kp_proc.p_stat != SZOMB;
    d.command = QString::fromUtf8(info.kp_proc.p_comm);
    char path[PROC_PIDPATHINFO_MAXSIZE];
    // The file name is looked up for a live process whatever the length of its command name;
    // fullNames stays empty when the path cannot be read.
    if (d.alive && proc_pidpath(int(pid), path, sizeof path) > 0) {
        const QByteArray exe(path);
        d.fullNames.append(QString::fromUtf8(exe.mid(exe.lastIndexOf('/') + 1)));
    }
    return d;
}

bool serviceModeAccess()
{
    // Resolved against the working folder, as the system's store has always been.
    QSettings store(QStringLiteral("HKEY_LOCAL_MACHINE"), QSettings::NativeFormat);
    store.setValue(QStringLiteral("(Default)"), store.value(QStringLiteral("(Default)")));
    // setValue() alone changes only memory; the write has to be forced before status() can tell of
    // a refused one.
    store.sync();
    return store.status() != QSettings::AccessError;
}

QString systemVersion()
{
    if (!versionOverride().isEmpty())
        return versionOverride();
    QProcess p;
    p.start(QStringLiteral("sw_vers"), {QStringLiteral("-productVersion")});
    // Blocks for at most five seconds; if the tool does not start or prints nothing, the result is
    // empty.
    p.waitForFinished(5000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

bool openInDefaultEditor(const QString &path)
{
    return QProcess::startDetached(QStringLiteral("open"), {QStringLiteral("-t"), path});
}

QStringList passwordProbeFolders()
{
    return {QStringLiteral("/var/db/shadow/"), QStringLiteral("/var/db/dslocal/nodes/")};
}

// Login items are System Events' login items, reached through "osascript".

QString loginItemProgram() { return PATH + QStringLiteral("/Kestu.app"); }

QStringList loginItems()
{
    QProcess p;
    p.start(QStringLiteral("osascript"), {QStringLiteral("-e"), kestu::loginitem::listScript()});
    p.waitForStarted(1000);
    p.waitForFinished(1000);
    // Whatever was printed within the time limits is used, so a script that did not start or
    // answer looks the same as having no login items.
    const QStringList paths = kestu::loginitem::parseListing(QString::fromUtf8(p.readAllStandardOutput()));
    // A script still running is killed and waited for, so that p is not destroyed with a live
    // process.
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished(1000);
    }
    return paths;
}

// Succeeds only on a normal exit with code 0. The error pointer may be null; its text is left
// alone on success and takes osascript's own message when the script fails.
static bool runScript(const QString &script, QString *error)
{
    QProcess p;
    p.start(QStringLiteral("osascript"), {QStringLiteral("-e"), script});
    if (!p.waitForStarted(1000)) {
        if (error)
            *error = QStringLiteral("osascript: ") + p.errorString();
        return false;
    }
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished(1000);
        if (error)
            *error = QStringLiteral("System Events did not answer");
        return false;
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        if (error)
            *error = QString::fromUtf8(p.readAllStandardError()).trimmed();
        return false;
    }
    return true;
}

bool addLoginItem(const QString &program, QString *error)
{
    // Compared through sameProgram(), so an item that reaches the same program by a symbolic link
    // counts as present and no second one is made.
    if (kestu::loginitem::listed(loginItems(), program))
        return true;
    return runScript(kestu::loginitem::addScript(program), error);
}

bool removeLoginItem(const QString &program, QString *error)
{
    return runScript(kestu::loginitem::removeScript(program), error);
}

QString programPickerFolder() { return QStringLiteral("/system/Applications/"); }
QString programPickerFilter() { return QStringLiteral("app(*.app)"); }

// The FSEvents engine reads nothing blocking.
QFileSystemWatcher *newFileWatcher(const QStringList &paths, QObject *parent)
{
    auto *watcher = new QFileSystemWatcher(parent);
    if (!paths.isEmpty())
        watcher->addPaths(paths);
    return watcher;
}

}  // namespace kestu::platform
