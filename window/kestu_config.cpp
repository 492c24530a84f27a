// The main window's side of the configuration: its rows' default copies applied and
// restored, and the watcher's reactions to an edited default copy. The copies, the
// templating and the watcher's paths are config/configcopies.
#include "kestu.h"
#include "platform/platform.h"

#include "common/jsonfile.h"
#include "common/log.h"
#include "common/names.h"
#include "common/paths.h"
#include "config/configcopies.h"
#include "config/templating.h"
#include "services/descriptor.h"
#include "ui_kestu.h"
#include "widgets/modal.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

using kestu::PackageDescriptor;
using namespace kestu::conf;

// ---- templating ----

void Kestu::change(QString path) { kestu::conf::fillTemplate(path); }

// ---- configuration copies ----

bool Kestu::checkConf(QString name) { return kestu::conf::makeCopies(name); }

void Kestu::setconfig()
{
    for (int i = 0; i < ui->appNames.size(); ++i) {
        const std::optional<kestu::AppName> app = kestu::AppName::from(ui->appNames.at(i));
        if (!app)
            continue;  // copy() reports it
        copy(PackageDescriptor::load(*app).restoreDefault(), i);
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
    wtch4 = platform::newFileWatcher();
    watchConfigCopies(ui->appNames.toList());
    connect(wtch4, &QFileSystemWatcher::fileChanged, this, &Kestu::checkConfFile);
    connect(wtch4, &QFileSystemWatcher::fileChanged, this, qOverload<QString>(&Kestu::copy));
    connect(wtch4, &QFileSystemWatcher::directoryChanged, this, &Kestu::confFolderChanged);
}

void Kestu::watchConfigCopies(const QStringList &names) { kestu::conf::watchCopies(names); }

void Kestu::stop() { kestu::conf::unwatchAll(); }

namespace {
// The first active app that lists the changed file among its "conf" entries; -1 when none.
int appOfConfFile(const QVector<QString> &names, const QString &path, int from = 0)
{
    for (int i = from; i < names.size(); ++i) {
        const std::optional<kestu::AppName> app = kestu::AppName::from(names.at(i));
        if (!app)
            continue;
        for (const QString &entry : PackageDescriptor::load(*app).conf()) {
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
        const std::optional<kestu::AppName> app = kestu::AppName::from(ui->appNames.at(i));
        if (!app)
            continue;
        const QString copyPath = kestu::rootPath(PackageDescriptor::load(*app).restoreDefault());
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
        const std::optional<kestu::AppName> app = kestu::AppName::from(name);
        if (!app)
            continue;
        const QString copy = kestu::rootPath(PackageDescriptor::load(*app).restoreDefault());
        if (!copy.isEmpty() && QFileInfo(copy).isFile())
            configModTimes.insert(name, modificationText(copy));
    }
}

QString Kestu::modtime(QString) { return QString(); }
