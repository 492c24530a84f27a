// Static helpers of the main window class: entry points that hand over to the core modules.
#include "kestu.h"

#include "common/addresses.h"
#include "common/jsonfile.h"
#include "common/registry.h"
#include "common/names.h"
#include "widgets/placement.h"
#include "common/registry.h"
#include "common/waits.h"
#include "services/descriptor.h"
#include "services/portcheck.h"

// Answers lookups in the app registry and supplies text reading, waits and window placement to
// callers that need no window instance. Both registry lookups parse the JSON file again on each
// call, so they see edits at once but cost a file read.
QJsonObject Kestu::getJsonObject(QString filePath) { return kestu::readJsonObjectFile(filePath); }

QString Kestu::readFile(QString filePath) { return kestu::readTextFile(filePath); }

bool Kestu::check_apps(QString name) { return kestu::registry::hasMember(name); }

bool Kestu::getDefaultPhp(QString name) { return kestu::registry::isDefaultPhp(name); }

QString Kestu::firstCharCapital(QString name) { return kestu::displayName(name); }

void Kestu::delay(int i) { kestu::waitSeconds(i); }

void Kestu::ms_delay(int i) { kestu::waitMs(i); }

void Kestu::windowsize(int Wwidth, int Wheight, QMainWindow *winref) { kestu::placeFixedCentred(winref, Wwidth, Wheight); }

QString Kestu::getAppDownloadUrl(QString aid) { return kestu::appDownloadUrl(aid); }

QString Kestu::getCmd(QString name, bool serviceMode, QString action)
{
    // A name that is no plain folder name has no descriptor, so no command.
    const std::optional<kestu::AppName> app = kestu::AppName::from(name);
    return app ? kestu::serviceCommand(kestu::PackageDescriptor::load(*app), serviceMode, action) : QString();
}

QString Kestu::checkport(QString portfilepath) { return kestu::listenPortOfFile(portfilepath); }
