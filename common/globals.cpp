#include "common/globals.h"

#include <QtGlobal>

QString PATH;
QString kestu_apps_json;
QMultiMap<int, QString> processList;
QMap<int, QString> processName;
QStringList iApps;

namespace kestu {

QString builtinRoot() { return QStringLiteral(KESTU_BUILTIN_ROOT); }

void setInstallRoot(const QString &root)
{
    PATH = root;
    kestu_apps_json = PATH + "/kestu/json/kestu_apps.json";
}

}  // namespace kestu
