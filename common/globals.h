#pragma once
// Program-wide values shared by every window. All are touched on the GUI thread only.
#include <QMap>
#include <QMultiMap>
#include <QString>
#include <QStringList>

extern QString PATH;             // install root
extern QString kestu_apps_json;  // catalogue file
extern QMultiMap<int, QString> processList;  // app index -> process names
extern QMap<int, QString> processName;       // app index -> descriptor "quorname"
// runningAppsBeforeUpdate and the apps held by package jobs: services/restartrecord.h.
extern QStringList iApps;

namespace kestu {

// The version sent to the services and shown to the user.
inline const char *programVersion() { return "4.4"; }

// The root compiled into this build (CMake cache variable KESTU_INSTALL_ROOT).
QString builtinRoot();

// Points every program-wide path at a root: main uses the built-in one, tests a temporary folder.
void setInstallRoot(const QString &root);

}  // namespace kestu
