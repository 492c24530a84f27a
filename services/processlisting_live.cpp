// Process lookup against the install root and the live process table: which services run,
// from the table and their pid files.
#include "services/processlisting.h"

#include "common/globals.h"
#include "common/jsonfile.h"
#include "common/log.h"
#include "common/names.h"
#include "common/paths.h"
#include "common/registry.h"
#include "services/descriptor.h"

#include <QFile>
#include <QHash>

#include <sys/stat.h>

namespace kestu {

namespace {
QJsonObject descriptorOf(const AppName &name) { return readJsonObjectFile(descriptorPath(name)); }

// A registry or form name becomes the package folder; an unsafe one reads as a missing
// descriptor.
QJsonObject descriptorOf(const QString &folderName)
{
    const std::optional<AppName> name = AppName::from(folderName);
    return name ? descriptorOf(*name) : QJsonObject();
}

// A descriptor as the listing needs it, kept until its file changes.
struct FileStamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    qint64 modifiedNs = 0, changedNs = 0;
    bool operator==(const FileStamp &o) const
    {
        return exists == o.exists && device == o.device && inode == o.inode && size == o.size
               && modifiedNs == o.modifiedNs && changedNs == o.changedNs;
    }
};

FileStamp stampOf(const QString &path)
{
    FileStamp s;
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return s;
    s.exists = true;
    s.device = st.st_dev;
    s.inode = st.st_ino;
    s.size = st.st_size;
    s.modifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    s.changedNs = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return s;
}

struct CachedDescriptor {
    FileStamp stamp;
    bool service = false;
    QStringList processes;
    QString pidPath;  // empty when it would leave the install root
};

QHash<QString, CachedDescriptor> &descriptorCache()
{
    static QHash<QString, CachedDescriptor> cache;
    return cache;
}

CachedDescriptor readListedDescriptor(const QString &path, const AppName &name,
                                      QHash<QString, CachedDescriptor> &previous)
{
    const FileStamp stamp = stampOf(path);
    const auto old = previous.constFind(path);
    if (old != previous.cend() && old->stamp == stamp)
        return *old;
    CachedDescriptor c;
    c.stamp = stamp;
    if (stamp.exists) {
        const PackageDescriptor d(descriptorOf(name));
        c.service = d.isService();
        c.processes = d.processes();
        const QString pid = d.pidFile();
        // The pid file counts only where it stays inside the install root.
        if (paths::isInsideRoot(pid))
            c.pidPath = pid;
    }
    return c;
}

// What the pid path names, and the id on a file's first line.
void readPidFile(const QString &path, ListedService &s)
{
    s.pidFile = ListedService::PidFile::Missing;
    s.pid = 0;
    if (path.isEmpty())
        return;
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return;
    if (S_ISDIR(st.st_mode)) {
        s.pidFile = ListedService::PidFile::Folder;
        return;
    }
    s.pidFile = ListedService::PidFile::File;
    QFile f(path);
    if (f.open(QIODevice::ReadOnly))
        s.pid = parsePidLine(QString::fromUtf8(f.readLine(64)));
}
}  // namespace

QVector<ListedService> listedServices(const QStringList &folderNames)
{
    QHash<QString, CachedDescriptor> &cache = descriptorCache();
    // Only the descriptors asked about now stay cached.
    QHash<QString, CachedDescriptor> next;
    QVector<ListedService> services;
    for (const QString &name : folderNames) {
        const std::optional<AppName> app = AppName::from(name);
        if (!app)
            continue;
        const QString path = descriptorPath(*app);
        const CachedDescriptor d = readListedDescriptor(path, *app, cache);
        next.insert(path, d);
        if (!d.service)
            continue;
        ListedService s;
        s.folder = name;
        s.processes = d.processes;
        readPidFile(d.pidPath, s);
        services.append(s);
    }
    cache.swap(next);
    return services;
}

static ServiceStates statesOf(const QStringList &folderNames)
{
    const QVector<ListedService> services = listedServices(folderNames);
    bool anyAsked = false;
    for (const ListedService &s : services)
        anyAsked = anyAsked || (s.pidFile != ListedService::PidFile::Missing && !s.processes.isEmpty());
    // One read of the process table serves every name; none when no name is asked about.
    return serviceStates(anyAsked ? platform::ProcessSnapshot::take()
                                  : platform::ProcessSnapshot(QVector<platform::ProcessEntry>()),
                         services);
}

ServiceStates currentStates() { return statesOf(iApps); }

QString processListing(const QStringList &folderNames) { return statesOf(folderNames).listing(); }

void fillProcessMaps(const QVector<QString> &appNames)
{
    for (int i = 0; i < appNames.size(); ++i) {
        const QJsonObject d = descriptorOf(appNames.at(i));
        const bool php = isPhpBuildName(d.value(QStringLiteral("quorname")).toString());
        recordApp(i, d, php ? defaultWebserverProcesses() : QJsonArray(), processList,
                  processName);
    }
}

bool processRunning(const QString &name) { return currentStates().listed(name); }

QStringList runningApps() { return runningAppNames(processList, processName, iApps, currentStates()); }

QJsonArray defaultWebserverProcesses()
{
    const QJsonObject m = registry::defaultMember(registry::read(), QStringLiteral("webserver"));
    if (m.isEmpty())
        return QJsonArray();
    return descriptorOf(m.value(QStringLiteral("name")).toString()).value(QStringLiteral("process")).toArray();
}

bool reportState(int index, const QString &fullName, const QString &action, const ServiceStates &states)
{
    if (!stateReached(processList, iApps, index, action, states))
        return false;
    log(fullName + QLatin1Char(' ') + action);
    return true;
}

}  // namespace kestu
