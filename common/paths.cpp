/*
 * Answers whether a path lies inside a folder and builds the program's layout paths. The lexical
 * tests compare cleaned text and touch no disk; the resolving ones turn both sides into real paths
 * first and pass them to the same lexical test, which takes an empty result on either side as a
 * no. The layout functions put their strings together anew at each call from PATH or
 * kestu_apps_json. The two place tests at the end compare a path with what those functions give.
 */
#include "common/paths.h"

#include "common/globals.h"
#include "common/names.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

namespace kestu::paths {

bool isChildPathOf(const QString &child, const QString &parent)
{
    if (child.isEmpty() || parent.isEmpty())
        return false;
    // Cleaned before the prefix test, so that "/a/b/../c" is compared as "/a/c" and does not pass
    // as a child of "/a/b".
    const QString c = QDir::cleanPath(child);
    const QString p = QDir::cleanPath(parent);
    if (c == p)
        return false;
    // "/" already ends in the separator.
    return c.startsWith(p.endsWith(QLatin1Char('/')) ? p : p + QLatin1Char('/'));
}

bool isInside(const QString &path, const QString &folder)
{
    if (path.isEmpty() || folder.isEmpty())
        return false;
    return QDir::cleanPath(path) == QDir::cleanPath(folder) || isChildPathOf(path, folder);
}

// Walks up to the deepest part that exists and follows its links; the rest is joined as
// written. With strict set, a part that is a link to nothing ends the walk with no answer.
// ".." is left to the file system until the missing tail: after a link it climbs from the
// link's target, not from where the link lies.
static QString resolvedWith(const QString &path, bool strict)
{
    if (path.isEmpty())
        return QString();
    // With only /r existing, /r/a/b/c makes the loop put c, b and a in front in turn, so rest ends
    // as a, b, c and is joined to the real path of /r.
    QString existing = path;
    QStringList rest;
    for (;;) {
        const QFileInfo fi(existing);
        if (fi.exists())
            break;
        // exists() follows links and is false for one whose target is missing, while isSymLink()
        // looks at the entry itself; together they tell a dangling link from a part that is simply
        // not there.
        if (strict && fi.isSymLink())
            return QString();
        const QString up = fi.path();
        // The top has no parent but itself; without this test a path with no existing part would
        // loop for ever.
        if (up == existing)
            return QString();
        rest.prepend(fi.fileName());
        existing = up;
    }
    const QString real = QFileInfo(existing).canonicalFilePath();
    // Empty too when the part found by the loop has vanished since.
    if (real.isEmpty())
        return QString();
    // A ".." in the missing tail has no folder to climb from, so it is settled as text here.
    // Cleaning also folds the double slash that comes up when real is "/".
    return rest.isEmpty() ? real : QDir::cleanPath(real + QLatin1Char('/') + rest.join(QLatin1Char('/')));
}

QString resolved(const QString &path) { return resolvedWith(path, true); }

QString resolvedForCreation(const QString &path) { return resolvedWith(path, false); }

// The folder must exist: a missing one holds nothing.
static QString realFolder(const QString &folder)
{
    return folder.isEmpty() ? folder : QFileInfo(folder).canonicalFilePath();
}

bool resolvesInside(const QString &path, const QString &folder)
{
    return isInside(resolved(path), realFolder(folder));
}

bool resolvesInsideForCreation(const QString &path, const QString &folder)
{
    return isInside(resolvedForCreation(path), realFolder(folder));
}

bool isInsideRoot(const QString &path) { return isInside(path, PATH); }

// Both tests are needed: the lexical one refuses a path outside the root even if a link leads back
// in, the resolving one refuses a path under the root whose link leads out.
bool resolvesInsideRoot(const QString &path) { return isInsideRoot(path) && resolvesInside(path, PATH); }

bool liesDirectlyIn(const QString &path, const QString &folder)
{
    const QString realFolder = QFileInfo(folder).canonicalFilePath();
    // Two missing folders would both give an empty path and compare equal, hence the test for
    // emptiness.
    return !realFolder.isEmpty() && QFileInfo(QFileInfo(path).absolutePath()).canonicalFilePath() == realFolder;
}

QString appsFolder() { return PATH + QStringLiteral("/apps"); }
QString appFolder(const AppName &name) { return appsFolder() + QLatin1Char('/') + name.text(); }
QString packagesFolder() { return PATH + QStringLiteral("/packages"); }
QString packageFolder(const AppName &name) { return packagesFolder() + QLatin1Char('/') + name.text(); }
QString dataFolder() { return PATH + QStringLiteral("/kestu/data"); }
QString dataFile(const QString &name) { return dataFolder() + QLatin1Char('/') + name; }
QString jobsFolder() { return dataFile(QStringLiteral("jobs")); }
QString beingDeletedFolder() { return PATH + QStringLiteral("/kestu/.being-deleted"); }

QString newCopyOf(const QString &folder) { return folder + QStringLiteral("~new"); }
QString oldCopyOf(const QString &folder) { return folder + QStringLiteral("~old"); }
QString descriptorIn(const QString &folder) { return folder + QStringLiteral("/info.json"); }
QString incomingOf(const QString &packageFolder) { return packageFolder + QStringLiteral("/.incoming"); }
QString removedSuffix() { return QStringLiteral("~removed"); }
QString removedCopyOf(const QString &folder) { return folder + removedSuffix(); }
QString removedCopyOf(const QString &folder, int n)
{
    // The number goes before the suffix, so a numbered copy still ends in removedSuffix().
    return folder + QLatin1Char('~') + QString::number(n) + removedSuffix();
}
QString removedAppFolder(const AppName &name) { return removedCopyOf(appFolder(name)); }
QString removedAppFolder(const AppName &name, int n) { return removedCopyOf(appFolder(name), n); }

QString updateStaging() { return PATH + QStringLiteral("/kestu/kestu_new"); }
QString updateArchive() { return PATH + QStringLiteral("/update.zip"); }
QString replacedFilesFolder() { return PATH + QStringLiteral("/kestu/kestu_del"); }
QString installerFolder() { return PATH + QStringLiteral("/kestu/quorvelline"); }
QString installerArchive() { return installerFolder() + QStringLiteral("/quorvelline.zip"); }
QString installerFile(const QString &relative) { return installerFolder() + QLatin1Char('/') + relative; }
QString selfUpdateScript() { return PATH + QStringLiteral("/upgrade.php"); }
QString catalogueFolder() { return QFileInfo(kestu_apps_json).path(); }
QString catalogueDownload() { return catalogueFolder() + QStringLiteral("/temp.json"); }
QString webServerConfig() { return appFolder(AppName::known("apache")) + QStringLiteral("/kestu/httpd.conf"); }

namespace {
// What a download writes before it is whole.
bool isFileOrPart(const QString &path, const QString &file)
{
    // Serves bare names as well as full paths, as long as both arguments are of the same kind.
    return path == file || path == file + QStringLiteral(".part");
}
}  // namespace

// After the child test the fixed places are compared as plain text, so a path must be spelled as
// the layout functions spell it: a doubled slash before update.zip makes the answer false.
bool isScratchPlace(const QString &path)
{
    if (PATH.isEmpty() || !isChildPathOf(path, PATH))
        return false;
    const QFileInfo info(path);
    const QString name = info.fileName();
    // More than four characters means that something stands before "~new"; the bare suffix is no
    // folder's copy.
    if (name.size() > 4 && name.endsWith(QLatin1String("~new")))
        return true;
    const QFileInfo parent(info.path());
    // In packages/redis this accepts .incoming, redis.zip and redis.zip.part, but not other.zip:
    // the archive must carry the name of its own folder.
    if (parent.path() == packagesFolder() && isSafeName(parent.fileName())
        && (name == QLatin1String(".incoming") || isFileOrPart(name, parent.fileName() + QStringLiteral(".zip"))))
        return true;
    return path == updateStaging() || isFileOrPart(path, updateArchive()) || isFileOrPart(path, installerArchive());
}

// By name, site~old and site~old-2 match anywhere below the root, while a bare ~old and site~old-x
// do not.
bool isAsidePlace(const QString &path)
{
    if (PATH.isEmpty() || !isChildPathOf(path, PATH))
        return false;
    // freePath() numbers a second one: "~old-2".
    static const QRegularExpression oldCopy(QStringLiteral("^.+~old(-[0-9]+)?$"));
    return oldCopy.match(QFileInfo(path).fileName()).hasMatch() || path == replacedFilesFolder()
        || path == replacedFilesFolder() + QStringLiteral("~earlier");
}

}  // namespace kestu::paths
