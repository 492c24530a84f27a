#pragma once
// Shared test fixtures: a temporary install root, fast timings, a stand-in process table.
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>

namespace testsupport {

// A temporary install root with the usual folders; the program-wide root points at it
// for the fixture's life.
class TempRoot
{
public:
    explicit TempRoot(bool withDataFolder = true);
    ~TempRoot();
    QString path() const { return dir.path(); }
    QString file(const QString &relative) const { return dir.path() + relative; }
    void write(const QString &relative, const QByteArray &bytes) const;
    void writeJson(const QString &relative, const QJsonObject &object) const;
    void writeRegistry(const QJsonObject &registry) const { writeJson("/kestu/data/apps", registry); }
    void writeCatalogue(const QJsonObject &catalogue) const { writeJson("/kestu/json/kestu_apps.json", catalogue); }
    // Points every remote service at `base` (default: a closed local port, so requests fail
    // at once) and leaves a saved-password file, so start-up asks for no password.
    void offline(const QString &base = QStringLiteral("http://127.0.0.1:1")) const;

private:
    QTemporaryDir dir;
};

// A registry member as the apps manager writes it.
QJsonObject app(const QString &aid, const QString &name, const QString &type, const QString &group,
                const QString &version, const QString &isDefault, const QString &fullname = QString());
// The registry's default flags at a glance: "key:name=default" for each member in key order,
// "key:raw" for one that is not an object, space separated.
QString defaultsText(const QJsonObject &apps);

// Shortens every wait and poll of the program so tests run in milliseconds.
void useFastTimings();

// A stand-in process table for the object's life: every file in `folder` is one running
// process named after the file, under a process id that stays the same for that name.
class StandInProcesses
{
public:
    explicit StandInProcesses(const QString &folder);
    ~StandInProcesses();
    static qint64 pidOf(const QString &name);
    // Makes exactly these processes run.
    void setRunning(const QStringList &names) const;
    const QString folder;
};

// Writes a small executable shell script.
void writeScript(const QString &path, const QByteArray &body);

}  // namespace testsupport
