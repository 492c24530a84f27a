// Configuration templating, the default and original configuration copies, and the
// watcher that re-applies an edited default copy.
//
// Every file written here (filled templates, live files, default and original copies)
// is replaced in one step, so an interrupted write never leaves half a configuration
// behind; the descriptor paths involved must stay inside the install root.
#include "kestu.h"

#include "common/jsonfile.h"
#include "common/log.h"
#include "common/modal.h"
#include "common/names.h"
#include "common/paths.h"
#include "config/templating.h"
#include "services/descriptor.h"
#include "ui_kestu.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

namespace {

using kestu::PackageDescriptor;

void refusePath(const QString &key, const QString &value, const QString &app)
{
    kestu::log(QStringLiteral("Refused the \"") + key + QStringLiteral("\" path \"") + value + QStringLiteral("\" of ")
               + app + QStringLiteral(": it leaves the install root"));
}

bool safeApp(const QString &name)
{
    if (kestu::isSafeName(name))
        return true;
    kestu::log(QStringLiteral("Refused the app folder name \"") + name + QStringLiteral("\": not a plain folder name"));
    return false;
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
void applyDefaultCopy(const QString &source, const QString &name)
{
    if (!safeApp(name))
        return;
    const PackageDescriptor d = PackageDescriptor::load(name);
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
    Kestu::change(live);
}

}  // namespace

// ---- templating ----

void Kestu::change(QString path)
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

bool Kestu::checkConf(QString name)
{
    if (!safeApp(name))
        return false;
    const QString folder = kestu::appConfigFolder(name);
    if (!QFileInfo(folder).isDir() && !QDir().mkdir(folder)) {
        kestu::log(QStringLiteral("Could not create ") + folder);
        return false;
    }
    const PackageDescriptor d = PackageDescriptor::load(name);
    const QString package = kestu::paths::packageFolder(name);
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

void Kestu::setconfig()
{
    for (int i = 0; i < ui->appNames.size(); ++i) {
        if (!kestu::isSafeName(ui->appNames.at(i)))
            continue;  // copy() reports it
        copy(PackageDescriptor::load(ui->appNames.at(i)).restoreDefault(), i);
    }
}

void Kestu::isConfMissing()
{
    for (int i = 0; i < ui->appNames.size(); ++i) {
        const QString name = ui->appNames.at(i);
        if (!safeApp(name))
            continue;
        const PackageDescriptor d = PackageDescriptor::load(name);
        const QString live = checkedRootPath(QStringLiteral("path_conf"), d.pathConf(), name);
        if (live.isEmpty() || QFileInfo::exists(live))
            continue;
        copy(d.restoreDefault(), i);
        changeConfPath(name);
    }
}

void Kestu::copy(QString path, int i)
{
    if (i < 0 || i >= ui->appNames.size())
        return;
    const QString name = ui->appNames.at(i);
    if (!safeApp(name))
        return;
    const QString source = checkedRootPath(QStringLiteral("restore"), path, name);
    if (!source.isEmpty())
        applyDefaultCopy(source, name);
}

void Kestu::changeConfPath(QString name)
{
    if (!safeApp(name))
        return;
    for (const QString &entry : PackageDescriptor::load(name).configPaths()) {
        const QString path = checkedRootPath(QStringLiteral("config_paths"), entry, name);
        if (!path.isEmpty())
            change(path);
    }
}

void Kestu::restoreDefaultConfiguration(int i)
{
    if (i < 0 || i >= ui->appNames.size())
        return;
    const QString name = ui->appNames.at(i);
    if (!safeApp(name))
        return;
    const PackageDescriptor d = PackageDescriptor::load(name);
    const QString defaultCopy = checkedRootPath(QStringLiteral("restore"), d.restoreDefault(), name);
    const QString original = checkedRootPath(QStringLiteral("restore"), d.restoreOriginal(), name);
    if ((!d.restoreDefault().isEmpty() && defaultCopy.isEmpty())
        || (!d.restoreOriginal().isEmpty() && original.isEmpty()))
        return;

    if (kestu::modal::warning(this, QStringLiteral("Warning"), QStringLiteral("Do you want to restore default configuration?"),
                              QMessageBox::Ok | QMessageBox::Cancel)
        != QMessageBox::Ok)
        return;

    if (original.isEmpty() || defaultCopy.isEmpty()) {
        kestu::log(QStringLiteral("Could not restore the default configuration of ") + ui->appFullNames.value(i)
                   + QStringLiteral(": its package names no configuration copies"));
        return;
    }
    QByteArray text;
    if (!readReported(original, &text) || !writeReported(defaultCopy, text))
        return;  // reported; the default copy is as it was
    // The watcher sees the new default copy and applies it to the live file.
    QMessageBox box(QMessageBox::NoIcon, QString(), QStringLiteral("Default configuration is restore"), QMessageBox::Ok, this);
    kestu::modal::exec(&box);
}

// ---- configuration watcher ----

void Kestu::start()
{
    // The old watcher may be delivering the very change that re-arms: it goes once
    // that delivery is over, and watches nothing meanwhile.
    if (QFileSystemWatcher *old = wtch4) {
        const QStringList watched = old->files() + old->directories();
        if (!watched.isEmpty())
            old->removePaths(watched);
        old->deleteLater();
    }
    wtch4 = new QFileSystemWatcher;
    watchConfigCopies(ui->appNames.toList());
    connect(wtch4, &QFileSystemWatcher::fileChanged, this, &Kestu::checkConfFile);
    connect(wtch4, &QFileSystemWatcher::fileChanged, this, qOverload<QString>(&Kestu::copy));
    connect(wtch4, &QFileSystemWatcher::directoryChanged, this, &Kestu::confFolderChanged);
}

void Kestu::watchConfigCopies(const QStringList &names)
{
    if (!wtch4)
        return;
    for (const QString &name : names) {
        if (!safeApp(name))
            continue;
        const PackageDescriptor d = PackageDescriptor::load(name);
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
        if (!wtch4->directories().contains(folder) && QFileInfo(folder).isDir())
            wtch4->addPath(folder);
        // Added anew on every arming: a save that renames a new file over the old one
        // ends the watch on the old file.
        if (QFileInfo(copy).isFile() && !wtch4->files().contains(copy))
            wtch4->addPath(copy);
    }
}

void Kestu::stop()
{
    if (!wtch4)
        return;
    const QStringList watched = wtch4->files() + wtch4->directories();
    if (!watched.isEmpty())
        wtch4->removePaths(watched);
}

namespace {
// The first active app that lists the changed file among its "conf" entries; -1 when none.
int appOfConfFile(const QVector<QString> &names, const QString &path, int from = 0)
{
    for (int i = from; i < names.size(); ++i) {
        if (!kestu::isSafeName(names.at(i)))
            continue;
        for (const QString &entry : PackageDescriptor::load(names.at(i)).conf()) {
            const QString file = kestu::confEntryPath(entry);
            if (!file.isEmpty() && kestu::samePath(file, path))
                return i;
        }
    }
    return -1;
}
}  // namespace

void Kestu::checkConfFile(QString path)
{
    const QString stamp = modificationText(path);
    for (int i = appOfConfFile(ui->appNames, path); i >= 0; i = appOfConfFile(ui->appNames, path, i + 1)) {
        const QString name = ui->appNames.at(i);
        if (stamp != configModTimes.value(name)) {
            kestu::log(ui->appFullNames.value(i) + QStringLiteral(" Configuration changed"));
            configModTimes.insert(name, stamp);
            break;
        }
    }
    stop();
    start();
}

void Kestu::copy(QString path)
{
    const int i = appOfConfFile(ui->appNames, path);
    if (i >= 0)
        applyDefaultCopy(path, ui->appNames.at(i));
}

void Kestu::confFolderChanged(QString folder)
{
    if (!wtch4)
        return;
    for (int i = 0; i < ui->appNames.size(); ++i) {
        const QString name = ui->appNames.at(i);
        if (!kestu::isSafeName(name))
            continue;
        const QString copyPath = kestu::rootPath(PackageDescriptor::load(name).restoreDefault());
        if (copyPath.isEmpty() || !kestu::samePath(QFileInfo(copyPath).absolutePath(), folder))
            continue;
        if (!QFileInfo(copyPath).isFile() || wtch4->files().contains(copyPath))
            continue;  // gone (its own event said so), or followed already
        // Both reactions, as for a change of the file itself: re-arming watches the new
        // file before it is read, so a write still under way is seen as a further change.
        checkConfFile(copyPath);
        copy(copyPath);
    }
}

void Kestu::readtime()
{
    for (const QString &name : ui->appNames) {
        if (!kestu::isSafeName(name))
            continue;
        const QString copy = kestu::rootPath(PackageDescriptor::load(name).restoreDefault());
        if (!copy.isEmpty() && QFileInfo(copy).isFile())
            configModTimes.insert(name, modificationText(copy));
    }
}

QString Kestu::modtime(QString) { return QString(); }
