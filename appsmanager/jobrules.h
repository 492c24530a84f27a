#pragma once
// Rules of the update, removal and default-PHP jobs that need no window: which member is
// the chosen PHP build, whether an unpacked package is the one the catalogue offers, what
// an update writes into the registry, and which folder a removal may delete.
#include "common/names.h"

#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>

namespace kestu::pkg {

// "aid" of the registry member with "group_type" "php" whose "name" is quorname; empty
// when no member is (members that are not objects are skipped).
QString phpMemberAid(const QJsonObject &registry, const QString &quorname);
// "aid" of the registry's default PHP: the first member in key order with "group_type"
// "php" and "default" "1"; empty when there is none.
QString defaultPhpAid(const QJsonObject &registry);

// Whether a package descriptor is the version and revision on offer: "version" equal as
// text, and "mod" (a JSON number; anything else counts as 0) equal as a number to the
// catalogue's revision text (0 when it is no number). False with *why set otherwise.
bool packageMatches(const QJsonObject &descriptor, const QString &version, const QString &mod,
                    QString *why = nullptr);

// The registry after an update: for every catalogue record (key order) whose "quorname"
// is among the unpacked names, the member under its "aid" gets the record's "version" and
// "mod"; a name that had no member (a library new to this update) gets a whole member
// built from the record, with `defaultFlag`. *aids gets the aids written, in that order.
QJsonObject withUpdated(QJsonObject registry, const QJsonObject &catalogue, const QStringList &unpacked,
                        const QString &defaultFlag, QStringList *aids = nullptr);

// The folder a removal deletes: PATH + "/apps/" + name. Empty with *reason set when the
// name is not a safe folder name, or when the folder's parent, resolved, is not the apps
// folder or the apps folder does not resolve inside the install root.
QString removalFolder(const QString &name, QString *reason = nullptr);

// A removal first renames the app folder to PATH + "/apps/" + name + "~removed": "~" is
// never part of an app's folder name, so the folder is out of sight in one step and a
// start after a crash knows what it was. An older folder of that name still there is
// moved aside to name + "~" + n + "~removed" (lowest free n from 1), which only the start
// deletes. removedAppName gives the app's name for such an entry ("a" for "a~removed" and
// "a~2~removed") and empty for any other name; *latest says whether it is the plain form.
QString hiddenRemovalFolder(const QString &name);
QString removedAppName(const QString &entryName, bool *latest = nullptr);
std::optional<kestu::AppName> removedApp(const QString &entryName, bool *latest = nullptr);

// The keys of the registry members whose files a removal of `folder` takes with it: every
// member whose app folder (appFolders: member "name" to its folder, as appFolder gives it)
// is that folder or lies inside it. The removal drops them with the app's own member, in
// the same write. Registry key order.
QStringList membersInsideFolder(const QJsonObject &registry, const QString &folder,
                                const QMap<QString, QString> &appFolders);
// appFolders for membersInsideFolder: each member's folder from its package descriptor;
// members without a usable folder are left out.
QMap<QString, QString> memberAppFolders(const QJsonObject &registry);

}  // namespace kestu::pkg
