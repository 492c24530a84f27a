// The installer PHP, the runtime links, and PHP script runs.
#include "config/runtimes.h"

#include "common/globals.h"
#include "common/jsonfile.h"
#include "common/log.h"
#include "common/names.h"
#include "common/paths.h"
#include "common/runner.h"
#include "common/registry.h"

#include <QProcess>

namespace kestu {

namespace {

bool isText(const QJsonObject &m, const char *key, const char *want)
{
    const QJsonValue v = m.value(QLatin1String(key));
    return v.isString() && v.toString() == QLatin1String(want);
}

QString textOf(const QJsonObject &m, const char *key) { return jsonText(m, QLatin1String(key)); }

// A folder name that is about to become a path part; unsafe ones are dropped with a log line.
QString safeOrEmpty(const QString &name, const char *what)
{
    if (name.isEmpty() || isSafeName(name))
        return name;
    log(QStringLiteral("Ignored the %1 \"%2\": not a valid folder name").arg(QLatin1String(what), name));
    return QString();
}

}  // namespace

QString chooseInstallerPhp(const QJsonObject &catalogue, const QJsonObject &registry, const QString &current)
{
    if (catalogue.isEmpty())
        return current;
    QString candidate;
    for (auto it = catalogue.begin(); it != catalogue.end(); ++it) {
        const QJsonObject m = it.value().toObject();
        if (it.value().isObject() && isText(m, "group_type", "php") && isText(m, "quor_php", "1"))
            candidate = textOf(m, "quorname");
    }
    candidate = safeOrEmpty(candidate, "installer PHP");
    if (!candidate.isEmpty() && !registry::memberNamed(registry, QStringLiteral("php"), candidate).isEmpty())
        return candidate;
    const QJsonObject def = registry::defaultPhpMember(registry);
    if (!def.isEmpty()) {
        const QString safe = safeOrEmpty(textOf(def, "name"), "default PHP");
        if (!safe.isEmpty())
            return safe;
    }
    return current;
}

QString installerPhpLinkName(const QJsonObject &catalogue, const QJsonObject &registry)
{
    QString candidate;
    for (auto it = catalogue.begin(); it != catalogue.end(); ++it) {
        const QJsonObject m = it.value().toObject();
        if (it.value().isObject() && isText(m, "group_type", "php") && isText(m, "quor_php", "1")) {
            candidate = textOf(m, "quorname");
            break;
        }
    }
    candidate = safeOrEmpty(candidate, "installer PHP");
    if (!candidate.isEmpty() && registry::hasMemberNamed(registry, candidate))
        return candidate;
    const QJsonObject def = registry::defaultPhpMember(registry);
    return def.isEmpty() ? QString() : safeOrEmpty(textOf(def, "name"), "default PHP");
}

DefaultPhp defaultPhp(const QJsonObject &registry)
{
    const QJsonObject m = registry::defaultPhpMember(registry);
    if (m.isEmpty())
        return {};
    return {textOf(m, "name"), textOf(m, "group_type")};
}

RuntimeLink runtimeLink(const QString &name, const QString &linkName)
{
    // No build found: no link rather than one at the bare apps folder.
    if (name.isEmpty() || linkName.isEmpty())
        return {};
    const std::optional<AppName> app = AppName::from(name);
    if (!app || !isSafeName(linkName)) {
        log(QStringLiteral("Refused to link \"%1\" to \"%2\": not a valid folder name").arg(linkName, name));
        return {};
    }
    return {kestu::paths::appFolder(*app), PATH + QLatin1Char('/') + linkName};
}

bool startLink(const RuntimeLink &link)
{
    if (link.isNull())
        return false;
    startProgram(QStringLiteral("ln"), {QStringLiteral("-nsf"), link.target, link.link});
    return true;
}

PhpScriptCommand phpScriptCommand(const QString &phpFolder, const QString &script, const QStringList &args)
{
    const std::optional<AppName> php = AppName::from(phpFolder);
    if (!php)
        return {};
    const QString build = kestu::paths::appFolder(*php);
    return {build + QStringLiteral("/bin/php"),
            QStringList{QStringLiteral("-c"), build + QStringLiteral("/etc/php.ini"), script} + args};
}

bool startPhpScriptDetached(const QString &phpFolder, const QString &script, const QStringList &args)
{
    const PhpScriptCommand c = phpScriptCommand(phpFolder, script, args);
    return !c.isNull() && QProcess::startDetached(c.program, c.arguments);
}

bool runPhpScript(const QString &phpFolder, const QString &script, int msecs, const QStringList &args)
{
    const PhpScriptCommand c = phpScriptCommand(phpFolder, script, args);
    if (c.isNull())
        return false;
    auto *p = new QProcess;
    p->setStandardOutputFile(QProcess::nullDevice());
    p->setStandardErrorFile(QProcess::nullDevice());
    p->start(c.program, c.arguments);
    p->closeWriteChannel();
    if (!p->waitForStarted()) {
        delete p;
        return false;
    }
    if (p->waitForFinished(msecs)) {
        delete p;
        return true;
    }
    // Still running: deleting the process object would kill the script, so it is kept.
    return true;
}

}  // namespace kestu
