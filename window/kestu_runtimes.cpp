// The main window's runtime entry points: the installer PHP, the runtime links and the
// installer PHP's scripts, each handed over to config/runtimes and config/installerphp.
#include "kestu.h"

#include "common/globals.h"
#include "common/registry.h"
#include "config/installerphp.h"
#include "config/runtimes.h"

void Kestu::setDefaultPhp()
{
    quorve_php = kestu::chooseInstallerPhp(getJsonObject(kestu_apps_json),
                                           kestu::registry::read(), quorve_php);
}

void Kestu::create_quor_php() { kestu::linkInstallerPhp(); }

void Kestu::create_shortcut() { kestu::linkDefaultPhp(); }

void Kestu::create_shortcut(QString name, QString link)
{
    kestu::startLink(kestu::runtimeLink(name, link));
}

bool Kestu::startPhpScript(const QString &script, const QStringList &args)
{
    return kestu::startInstallerPhpScript(script, args);
}
