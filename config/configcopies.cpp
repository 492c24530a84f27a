// The configuration copies of the packages and the watcher that follows the default ones:
// everything here works from the descriptors and the install root, without a window.
//
// Every file written here (filled templates, live files, default and original copies)
// is replaced in one step, so an interrupted write never leaves half a configuration
// behind; the descriptor paths involved must stay inside the install root.
#include "config/configcopies.h"

#include "common/globals.h"
#include "common/jsonfile.h"
#include "common/log.h"
#include "common/names.h"
#include "common/paths.h"
#include "config/templating.h"
#include "services/descriptor.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>

namespace kestu::conf {

using kestu::PackageDescriptor;



void refusePath(const QString &key, const QString &value, const QString &app)
{
    kestu::log(QStringLiteral("Refused the \"") + key + QStringLiteral("\" path \"") + value + QStringLiteral("\" of ")
               + app + QStringLiteral(": it leaves the install root"));
}

std::optional<kestu::AppName> safeApp(const QString &name)
{
    const std::optional<kestu::AppName> app = kestu::AppName::from(name);
    if (!app)
        kestu::log(QStringLiteral("Refused the app folder name \"") + name + QStringLiteral("\": not a plain folder name"));
    return app;
}

// PATH + value; empty (with a log line) when it leaves the install root, empty
// (silently) when the value is empty.
QString checkedRootPath(const QString &key, const QString &value, const QString &app)
{
    if (value.isEmpty())
        return QString();
    const QString path = kestu::rootPath(value);
    if (path.isEmpty())
        refusePath(key, value, app);
    return path;
}

// Paths are checked again as the file system resolves them: a link inside the package
// must not carry a write or a delete out of the install root.
bool resolvedInside(const QString &path, const char *what)
{
    if (kestu::paths::resolvesInsideRoot(path))
        return true;
    kestu::log(QStringLiteral("Refused to ") + QLatin1String(what) + QLatin1Char(' ') + path
               + QStringLiteral(": it resolves outside the install root"));
    return false;
}

bool writeReported(const QString &path, const QByteArray &data)
{
    if (!resolvedInside(path, "write"))
        return false;
    QString error;
    if (kestu::writeFileAtomic(path, data, &error))
        return true;
    kestu::log(QStringLiteral("Could not write ") + path + QStringLiteral(": ") + error);
    return false;
}

bool readReported(const QString &path, QByteArray *data)
{
    QString error;
    if (kestu::readFileBytes(path, data, &error))
        return true;
    kestu::log(QStringLiteral("Could not read ") + path + QStringLiteral(": ") + error);
    return false;
}

// Puts a copy of source at target in one step. A new file gets the source's
// permissions, as a plain copy would; an existing one keeps its own.
bool copyFileAtomic(const QString &source, const QString &target)
{
    QByteArray data;
    if (!readReported(source, &data))
        return false;
    const bool existed = QFileInfo::exists(target);
    if (!writeReported(target, data))
        return false;
    if (!existed)
        QFile::setPermissions(target, QFileInfo(source).permissions());
    return true;
}

QString modificationText(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() ? info.lastModified().toString() : QString();
}

// The default copy at source (an absolute path inside the root) becomes the live
// file of the named app, placeholders filled.
void applyDefaultCopy(const QString &source, const kestu::AppName &app)
{
    const QString &name = app.text();
    const PackageDescriptor d = PackageDescriptor::load(app);
    const QFileInfo src(source);
    if (!src.isFile() || !src.isReadable())
        return;  // no default copy: the live file stays as it is
    const QString live = checkedRootPath(QStringLiteral("path_conf"), d.pathConf(), name);
    if (live.isEmpty())
        return;
    QString dirFile;
    if (!d.dirPath().isEmpty() || !d.dirFile().isEmpty()) {
        dirFile = kestu::dirFilePath(d.dirPath(), d.dirFile());
        if (dirFile.isEmpty()) {
            refusePath(QStringLiteral("dir_path\"/\"dir_file"), d.dirPath() + "/" + d.dirFile(), name);
            return;
        }
    }
    QByteArray bytes;
    if (!readReported(source, &bytes))
        return;

    const bool liveNamedTwice = !dirFile.isEmpty() && kestu::samePath(dirFile, live);
    if (!liveNamedTwice && !dirFile.isEmpty() && QFileInfo::exists(dirFile) && resolvedInside(dirFile, "delete"))
        QFile::remove(dirFile);
    if (liveNamedTwice || !QFileInfo::exists(live)) {
        // The live file is replaced by the filled default copy in one write.
        const bool existed = QFileInfo::exists(live);
        if (writeReported(live, kestu::fillPlaceholders(bytes, kestu::currentTemplateValues())) && !existed)
            QFile::setPermissions(live, src.permissions());
        return;
    }
    // A live file that "dir_path"/"dir_file" do not name is not overwritten; its
    // placeholders are still filled.
    fillTemplate(live);
}

QFileSystemWatcher *&watcher()
{
    static QFileSystemWatcher *current = nullptr;
    return current;
}

// ---- templating ----

void fillTemplate(const QString &path)
{
    if (!QFileInfo::exists(path))
        return;
    if (!resolvedInside(path, "fill"))
        return;
    QString error;
    if (!kestu::fillTemplateFile(path, kestu::currentTemplateValues(), &error))
        kestu::log(QStringLiteral("Could not fill the placeholders of ") + path + QStringLiteral(": ") + error);
}

// ---- configuration copies ----

bool hasCopies(const kestu::AppName &app)
{
    return PackageDescriptor::load(app).json().contains(QStringLiteral("restore"));
}

bool makeCopies(const kestu::AppName &app)
{
    const QString &name = app.text();
    const QString folder = kestu::appConfigFolder(app);
    if (!QFileInfo(folder).isDir() && !QDir().mkdir(folder)) {
        kestu::log(QStringLiteral("Could not create ") + folder);
        return false;
    }
    const PackageDescriptor d = PackageDescriptor::load(app);
    const QString package = kestu::paths::packageFolder(app);
    bool ok = true;

    const auto fileOf = [&](const QString &key, const QString &value) -> QString {
        if (value.isEmpty())
            return QString();
        const QString file = kestu::restoreFileName(value);
        if (file.isEmpty() || kestu::rootPath(value).isEmpty()) {
            refusePath(key, value, name);
            ok = false;
            return QString();
        }
        return file;
    };

    // An existing default copy may hold the user's edits: it is never replaced.
    const QString f = fileOf(QStringLiteral("restore"), d.restoreDefault());
    if (!f.isEmpty()) {
        if (!QFileInfo::exists(folder + "/" + f) && QFileInfo(package + "/" + f).isFile())
            ok = copyFileAtomic(package + "/" + f, folder + "/" + f) && ok;
        ok = ok && QFileInfo(folder + "/" + f).isFile();
    }
    // The original copy follows the package.
    const QString g = fileOf(QStringLiteral("restore"), d.restoreOriginal());
    if (!g.isEmpty()) {
        if (QFileInfo(package + "/" + g).isFile())
            ok = copyFileAtomic(package + "/" + g, folder + "/" + g) && ok;
        ok = ok && QFileInfo(folder + "/" + g).isFile();
    }
    return ok;
}

// ---- configuration watcher ----

void watchCopies(const QStringList &names)
{
    if (!watcher())
        return;
    for (const QString &name : names) {
        const std::optional<kestu::AppName> app = safeApp(name);
        if (!app)
            continue;
        const PackageDescriptor d = PackageDescriptor::load(*app);
        for (const QString &entry : d.conf()) {
            if (kestu::confEntryPath(entry).isEmpty())
                refusePath(QStringLiteral("conf"), entry, name);
        }
        const QString copy = checkedRootPath(QStringLiteral("restore"), d.restoreDefault(), name);
        if (copy.isEmpty())
            continue;
        // The folder first: a copy that appears after its file was looked for is still
        // seen there. An editor that moves the old file away before writing the new one
        // ends the watch on the file; the folder sees the new one arrive.
        const QString folder = QFileInfo(copy).absolutePath();
        if (!watcher()->directories().contains(folder) && QFileInfo(folder).isDir())
            watcher()->addPath(folder);
        // Added anew on every arming: a save that renames a new file over the old one
        // ends the watch on the old file.
        if (QFileInfo(copy).isFile() && !watcher()->files().contains(copy))
            watcher()->addPath(copy);
    }
}

void unwatchAll()
{
    if (!watcher())
        return;
    const QStringList watched = watcher()->files() + watcher()->directories();
    if (!watched.isEmpty())
        watcher()->removePaths(watched);
}

}  // namespace kestu::conf
