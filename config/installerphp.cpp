#include "config/installerphp.h"

#include "common/globals.h"
#include "common/jsonfile.h"
#include "common/log.h"
#include "common/registry.h"
#include "config/runtimes.h"

namespace kestu {

QString &installerPhp()
{
    // Callers get a reference to this one string, so assigning through it sets the build for later
    // starts.
    static QString folder;
    return folder;
}

bool startInstallerPhpScript(const QString &script, const QStringList &args)
{
    const QString &php = installerPhp();
    if (php.isEmpty()) {
        log(QStringLiteral("No PHP build is set to run ") + script);
        return false;
    }
    if (!startPhpScriptDetached(php, script, args)) {
        log(QStringLiteral("Could not start ") + script + QStringLiteral(" with ") + php);
        return false;
    }
    return true;
}

void linkInstallerPhp()
{
    const QString name = installerPhpLinkName(readJsonObjectFile(kestu_apps_json),
                                              registry::read());
    startLink(runtimeLink(name, QStringLiteral("quor_php")));
}

void linkDefaultPhp()
{
    const DefaultPhp php = defaultPhp(registry::read());
    startLink(runtimeLink(php.name, php.group));
}

}  // namespace kestu
