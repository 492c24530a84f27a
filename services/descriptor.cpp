#include "services/descriptor.h"

#include "common/globals.h"
#include "common/jsonfile.h"
#include "common/names.h"
#include "common/paths.h"

namespace kestu {

QString descriptorPath(const AppName &name) { return paths::descriptorIn(paths::packageFolder(name)); }

PackageDescriptor PackageDescriptor::load(const AppName &name)
{
    return PackageDescriptor(readJsonObjectFile(descriptorPath(name)));
}

QString PackageDescriptor::command(const QString &action) const
{
    if (action == QLatin1String("Started"))
        return startCommand();
    if (action == QLatin1String("Restarted"))
        return restartCommand();
    if (action == QLatin1String("Stopped"))
        return stopCommand();
    return QString();
}

// No separator is added: "pid" is appended to the apps folder exactly as it stands, and without
// one the result is just that folder.
QString PackageDescriptor::pidFile() const { return paths::appsFolder() + pid(); }

QStringList PackageDescriptor::texts(const QString &key) const
{
    QStringList out;
    // An element that is not a string still adds an empty entry, so positions keep matching the
    // JSON array.
    for (const QJsonValue &v : d.value(key).toArray())
        out.append(v.toString());
    return out;
}

// The commands stay under the "mac" member: that is what the packages carry.
QString PackageDescriptor::platformCommand(const QString &key) const
{
    return d.value(key).toObject().value(QStringLiteral("mac")).toString();
}

QString joinRootEntry(const QString &entry)
{
    return entry.startsWith(QLatin1Char('/')) ? entry : PATH + "/" + entry;
}

}  // namespace kestu

namespace kestu {

QString serviceCommand(const PackageDescriptor &descriptor, bool serviceMode, const QString &action)
{
    return serviceMode ? QString() : descriptor.command(action);
}

}  // namespace kestu
