// Process lookup: which services run, from the process table and their pid files.
#include "kestu.h"

#include "common/globals.h"
#include "common/log.h"
#include "common/names.h"
#include "services/descriptor.h"
#include "services/processlisting.h"
#include "ui_kestu.h"

#include <QFileInfo>

namespace kestu {

namespace {
// A registry or form name becomes the package folder; an unsafe one reads as a missing
// descriptor.
QJsonObject descriptorOf(const QString &folderName)
{
    if (!isSafeName(folderName))
        return QJsonObject();
    return Kestu::getJsonObject(descriptorPath(folderName));
}

// The pid file counts only where it stays inside the install root.
bool pidFileExists(const PackageDescriptor &d)
{
    const QString path = d.pidFile();
    return isInsideRoot(path) && QFileInfo::exists(path);
}
}  // namespace

QString processListing(const QStringList &folderNames)
{
    QVector<ListedService> services;
    bool anyAsked = false;
    for (const QString &name : folderNames) {
        const PackageDescriptor d(descriptorOf(name));
        if (!d.isService())
            continue;
        ListedService s;
        s.processes = d.processes();
        s.pidFilePresent = pidFileExists(d);
        anyAsked = anyAsked || (s.pidFilePresent && !s.processes.isEmpty());
        services.append(s);
    }
    // One read of the process table serves every name; none when no name is asked about.
    const QVector<platform::ProcessEntry> table =
        anyAsked ? platform::processTable() : QVector<platform::ProcessEntry>();
    return buildProcessListing(table, services);
}

// The position in appNames is the key under which recordApp files each app, so the list must be in
// the order of the rows whose index reportState later gets.
void fillProcessMaps(const QVector<QString> &appNames)
{
    for (int i = 0; i < appNames.size(); ++i) {
        const QJsonObject d = descriptorOf(appNames.at(i));
        const bool php = isPhpBuildName(d.value(QStringLiteral("quorname")).toString());
        // A PHP build is recorded with the process of the default web server; other apps get an
        // empty array here.
        recordApp(i, d, php ? Kestu::get_default_webserver_process() : QJsonArray(), processList,
                  processName);
    }
}

bool processRunning(const QString &name) { return listingHas(Kestu::getprocess(), name); }

bool reportState(int index, const QString &fullName, const QString &action)
{
    if (!stateReached(processList, index, action, Kestu::getprocess()))
        return false;
    log(fullName + QLatin1Char(' ') + action);
    return true;
}

}  // namespace kestu

QString Kestu::getprocess() { return kestu::processListing(iApps); }

bool Kestu::isProcessRunning(QString process_name) { return kestu::processRunning(process_name); }

bool Kestu::status(int index, QString fullName, QString action)
{
    return kestu::reportState(index, fullName, action);
}

QStringList Kestu::getRunningApps()
{
    const QStringList running = kestu::runningAppNames(processList, processName, getprocess());
    for (const QString &name : running)
        runningAppsBeforeUpdate.insert(name);
    return running;
}

void Kestu::getProcessList()
{
    if (ui)
        kestu::fillProcessMaps(ui->appNames);
}

QJsonArray Kestu::get_default_webserver_process()
{
    const QJsonObject registry = getJsonObject(PATH + "/kestu/data/apps");
    for (auto it = registry.begin(); it != registry.end(); ++it) {
        if (!it.value().isObject())
            continue;
        const QJsonObject m = it.value().toObject();
        // JSON values compare as they are: a number 1 is not "1".
        if (m.value(QStringLiteral("group_type")) != QJsonValue(QStringLiteral("webserver"))
            || m.value(QStringLiteral("default")) != QJsonValue(QStringLiteral("1")))
            continue;
        const QJsonObject d = kestu::descriptorOf(m.value(QStringLiteral("name")).toString());
        return d.value(QStringLiteral("process")).toArray();
    }
    return QJsonArray();
}
