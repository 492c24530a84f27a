#pragma once
// Where things lie under the install root, and whether a path stays inside a folder.
// Every "is this inside that" question and every layout path is answered here, so the
// rules cannot drift apart between the jobs that write and delete files.
#include <QString>

namespace kestu {
class AppName;
}

namespace kestu::paths {

// ---- inside a folder ----

// Lexical: whether child, once "." and ".." parts and doubled "/" are cleaned, lies below
// parent (never parent itself). "/a/bc" is no child of "/a/b". Empty paths are children of nothing.
bool isChildPathOf(const QString &child, const QString &parent);
// The same, with the folder itself counted as inside.
bool isInside(const QString &path, const QString &folder);

// The path the file system would really use: every symbolic link of the existing part
// followed (chains too), the missing tail as written. A link to nothing (or a loop) on the
// way gives an empty path, so it counts as outside everything: a write through it would
// land wherever its target is made.
QString resolved(const QString &path);
// For a path that is about to be created or renamed onto, and for link targets a later
// step may create: as resolved(), but a link to nothing is taken as written, together
// with everything after it. Empty only when no part of the path exists.
QString resolvedForCreation(const QString &path);

// Whether path, resolved, lies inside folder with its links followed (the folder itself
// counts). A folder that does not exist holds nothing.
bool resolvesInside(const QString &path, const QString &folder);
// The same by resolvedForCreation() for path.
bool resolvesInsideForCreation(const QString &path, const QString &folder);

// isInside / resolvesInside for the install root; both false while no root is set.
// resolvesInsideRoot also wants the path to be inside lexically: check it before writing or
// deleting a file whose path comes from a package.
bool isInsideRoot(const QString &path);
bool resolvesInsideRoot(const QString &path);

// Whether path's place lies directly in folder: its parent folder, links followed, is the
// folder, links followed; path itself may be a link and is not followed. False when either
// folder does not exist.
bool liesDirectlyIn(const QString &path, const QString &folder);

// ---- the layout under the install root ----
// An app's folders take its checked name: the check is made where the name comes in.

QString appsFolder();                       // PATH + "/apps"
QString appFolder(const AppName &name);     // PATH + "/apps/" + name
QString packagesFolder();                   // PATH + "/packages"
QString packageFolder(const AppName &name); // PATH + "/packages/" + name
QString dataFolder();                       // PATH + "/kestu/data"
QString dataFile(const QString &name);      // dataFolder() + "/" + name
QString jobsFolder();                       // dataFolder() + "/jobs"
// The catalogue file is kestu_apps_json (set with the root); its folder holds its download too.
QString catalogueFolder();                  // the folder of kestu_apps_json: PATH + "/kestu/json"
QString catalogueDownload();                // catalogueFolder() + "/temp.json"
// The web server's configuration, whose ports the program checks and whose Python line it sets.
QString webServerConfig();                  // appFolder("apache") + "/kestu/httpd.conf"
// What is no longer needed waits here, hidden, until a pool task has deleted it.
QString beingDeletedFolder();               // PATH + "/kestu/.being-deleted"

// Beside a folder a job replaces: where its new copy is built, and where the old one waits.
QString newCopyOf(const QString &folder);   // folder + "~new"
QString oldCopyOf(const QString &folder);   // folder + "~old"
// The package descriptor in a package folder (or in a folder a package is unpacked to).
QString descriptorIn(const QString &folder);      // folder + "/info.json"
// Inside a package folder: where its archive is unzipped.
QString incomingOf(const QString &packageFolder);  // packageFolder + "/.incoming"
// A removed app's folder, hidden until it is gone: appFolder(name) + "~removed"; an older one
// moved aside is appFolder(name) + "~" + n + "~removed".
QString removedSuffix();                    // "~removed"
QString removedCopyOf(const QString &folder);         // folder + "~removed"
QString removedCopyOf(const QString &folder, int n);  // folder + "~" + n + "~removed"
QString removedAppFolder(const AppName &name);
QString removedAppFolder(const AppName &name, int n);

// The program's own update: where it unpacks, what it downloads, where replaced files wait.
QString updateStaging();                    // PATH + "/kestu/kestu_new"
QString updateArchive();                    // PATH + "/update.zip"
QString replacedFilesFolder();              // PATH + "/kestu/kestu_del"
// The script an update leaves to run once, with the version updated from.
QString selfUpdateScript();                 // PATH + "/upgrade.php"
// The auto-installer's folder and the archive it is installed from.
QString installerFolder();                  // PATH + "/kestu/quorvelline"
QString installerArchive();                 // installerFolder() + "/quorvelline.zip"
QString installerFile(const QString &relative);  // installerFolder() + "/" + relative

// Where a job keeps what it removes whenever it ends (a new copy beside a folder, a
// package's archive and unzip folder, the update's staging and archive, the auto-installer's
// archive, and their partial downloads) and where it moves what it replaces (an old copy
// beside a folder, the update's replaced files). A journal read back may name no others.
bool isScratchPlace(const QString &path);
bool isAsidePlace(const QString &path);

}  // namespace kestu::paths
