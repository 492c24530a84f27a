#pragma once
// The package descriptor "info.json": how an app's services start and stop, which
// processes and pid file show they run, and how its configuration is laid out.
// Values are read with plain JSON conversions and never validated: a missing key or a
// value of another type reads as empty.
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace kestu {

class AppName;

// PATH + "/packages/" + name + "/info.json".
QString descriptorPath(const AppName &name);

class PackageDescriptor
{
public:
    PackageDescriptor() = default;
    explicit PackageDescriptor(QJsonObject object) : d(std::move(object)) {}
    static PackageDescriptor load(const AppName &name);

    const QJsonObject &json() const { return d; }

    // Service command for an action word ("Started", "Restarted", "Stopped"); empty otherwise.
    QString command(const QString &action) const;
    QString startCommand() const { return platformCommand(QStringLiteral("commands")); }
    QString restartCommand() const { return platformCommand(QStringLiteral("restart_commands")); }
    QString stopCommand() const { return platformCommand(QStringLiteral("stop_commands")); }
    bool stopsByPidFile() const { return stopCommand().contains(QLatin1String("get_pid")); }

    QString type() const { return text(QStringLiteral("type")); }
    bool isService() const { return type() == QLatin1String("service"); }
    QStringList processes() const { return texts(QStringLiteral("process")); }
    QString pid() const { return text(QStringLiteral("pid")); }
    QString pidFile() const;  // install root + "/apps" + "pid"
    QString quorname() const { return text(QStringLiteral("quorname")); }
    bool isPhpBuild() const { return quorname().contains(QLatin1String("php"), Qt::CaseInsensitive); }

    QString restoreDefault() const { return d.value(QStringLiteral("restore")).toObject().value(QStringLiteral("default")).toString(); }
    QString restoreOriginal() const { return d.value(QStringLiteral("restore")).toObject().value(QStringLiteral("original")).toString(); }
    QString pathConf() const { return text(QStringLiteral("path_conf")); }
    QString dirPath() const { return text(QStringLiteral("dir_path")); }
    QString dirFile() const { return text(QStringLiteral("dir_file")); }
    QStringList configPaths() const { return texts(QStringLiteral("config_paths")); }
    QStringList conf() const { return texts(QStringLiteral("conf")); }
    QStringList confNames() const { return texts(QStringLiteral("conf_name")); }
    QStringList logs() const { return texts(QStringLiteral("logs")); }
    QStringList logNames() const { return texts(QStringLiteral("logs_name")); }

    bool hasExtensionPath() const { return d.contains(QStringLiteral("extension_path")); }
    QString confPath() const { return text(QStringLiteral("conf_path")); }
    QString extensionDir() const { return text(QStringLiteral("dir")); }
    QString checkExtension() const { return text(QStringLiteral("check_extension")); }
    QString uncheckExtension() const { return text(QStringLiteral("uncheck_extension")); }
    QStringList ext() const { return texts(QStringLiteral("ext")); }
    QStringList zendExtensions() const { return texts(QStringLiteral("zend_extension")); }

    QString installPath() const { return text(QStringLiteral("install_path")); }
    bool hasInstallPath() const { return d.contains(QStringLiteral("install_path")); }
    qint64 space() const { return text(QStringLiteral("space")).toLongLong(); }
    QJsonObject requires_() const { return d.value(QStringLiteral("requires")).toObject(); }
    QJsonObject upgradeRequires() const { return d.value(QStringLiteral("upgrade_requires")).toObject(); }
    QStringList upgradeExcludes() const { return texts(QStringLiteral("upgrade_excludes")); }
    QString version() const { return text(QStringLiteral("version")); }
    double mod() const { return d.value(QStringLiteral("mod")).toDouble(); }

private:
    QString text(const QString &key) const { return d.value(key).toString(); }
    QStringList texts(const QString &key) const;
    QString platformCommand(const QString &key) const;

    QJsonObject d;
};

// A "conf" or "logs" entry as a path: unchanged when it begins with "/", else joined
// to the install root with one "/".
QString joinRootEntry(const QString &entry);

// The descriptor's command for an action; none in service mode.
QString serviceCommand(const PackageDescriptor &descriptor, bool serviceMode, const QString &action);

}  // namespace kestu
