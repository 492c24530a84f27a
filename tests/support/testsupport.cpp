/*
 * Gives tests an install of their own by changing program-wide state: the install root, the
 * settings, the timing values and the process table. A test makes a TempRoot first, writes its
 * registry or scripts below it, calls offline() and then starts the program. TempRoot and
 * StandInProcesses clear their override when they end, while the timings stay changed for the rest
 * of the run.
 */
#include "testsupport.h"

#include "common/globals.h"
#include "common/settings.h"
#include "common/timing.h"
#include "platform/platform.h"
#include "services/password_key.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QtTest>

namespace testsupport {

TempRoot::TempRoot(bool withDataFolder)
{
    kestu::setInstallRoot(dir.path());
    QDir d(dir.path());
    d.mkpath("apps");
    d.mkpath("packages");
    d.mkpath("kestu/json");
    if (withDataFolder)
        d.mkpath("kestu/data");
}

TempRoot::~TempRoot()
{
    // Runs before `dir` removes the folder, so the root never names a deleted one. It clears the
    // root and does not bring back an earlier one, so two fixtures must not overlap.
    kestu::setInstallRoot(QString());
}

void TempRoot::write(const QString &relative, const QByteArray &bytes) const
{
    // `relative` needs its leading slash: file() only joins the two strings, so "kestu/x" would
    // land beside the temporary folder.
    const QString p = file(relative);
    QDir().mkpath(QFileInfo(p).absolutePath());
    QFile f(p);
    QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(p));
    f.write(bytes);
}

void TempRoot::writeJson(const QString &relative, const QJsonObject &object) const
{
    write(relative, QJsonDocument(object).toJson());
}

void TempRoot::offline(const QString &base) const
{
    for (const char *key : {"WebServiceUrl", "PackageServiceUrl", "InstallerServiceUrl", "ImageHostUrl"})
        kestu::settings::write(QLatin1String(key), base);
    // A saved password that reads back, so start-up asks for none.
    if (QFileInfo(file("/kestu/data")).isDir())
        kestu::password::writeSavedPassword(QStringLiteral("saved"));
}

QJsonObject app(const QString &aid, const QString &name, const QString &type, const QString &group,
                const QString &version, const QString &isDefault, const QString &fullname)
{
    return QJsonObject{{"aid", aid},         {"name", name},
                       {"fullname", fullname.isEmpty() ? name : fullname},
                       {"version", version}, {"mod", "1"},
                       {"type", type},       {"group_type", group},
                       {"default", isDefault}};
}

QString defaultsText(const QJsonObject &apps)
{
    QStringList out;
    // Members come in the text order of their keys, so "10" precedes "2". An object named web with
    // default "1" under key "1" and a plain number under "2" give "1:web=1 2:raw".
    for (auto it = apps.begin(); it != apps.end(); ++it) {
        const QJsonObject m = it.value().toObject();
        out << it.key() + ":" + (it.value().isObject() ? m.value("name").toString() + "=" + m.value("default").toString()
                                                       : QString("raw"));
    }
    return out.join(' ');
}

void useFastTimings()
{
    using namespace kestu::timing;
    waitTickMs = 20;
    pollMs = 5;
    restartPauseMs = 20;
    startGapMs = 1;
    rebuildRestartGapMs = 1;
    rebuildSettleMs = 1;
    secondsScale = 10;
    // Long enough that a stand-in answer given at once always comes within the start-up
    // waits, however busy the machine; tests of the deadline itself shorten it.
    startupDeadlineMs = 5000;
}

StandInProcesses::StandInProcesses(const QString &dir) : folder(dir)
{
    QDir().mkpath(folder);
    const QString f = folder;
    // Lists the folder anew at each call, so a file added or removed shows at once. The captured
    // copy of the path keeps `this` out of the handler.
    kestu::platform::setProcessTableOverride([f]() {
        QVector<kestu::platform::ProcessEntry> table;
        for (const QString &name : QDir(f).entryList(QDir::Files))
            table.append({pidOf(name), name});
        return table;
    });
}

StandInProcesses::~StandInProcesses() { kestu::platform::setProcessTableOverride({}); }

qint64 StandInProcesses::pidOf(const QString &name)
{
    static QHash<QString, qint64> pids;
    auto it = pids.find(name);
    // The first name asked for gets 1000, the next 1001. Entries are never removed, so a stopped
    // process has the same id when it runs again.
    if (it == pids.end())
        it = pids.insert(name, 1000 + pids.size());
    return *it;
}

void StandInProcesses::setRunning(const QStringList &names) const
{
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    for (const QString &n : names)
        QFile(folder + "/" + n).open(QIODevice::WriteOnly);
}

void writeScript(const QString &path, const QByteArray &body)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(body);
    // Closed before anyone runs it: Linux refuses to execute a file still open for writing.
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup);
}

}  // namespace testsupport
