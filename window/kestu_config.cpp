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

bool Kestu::checkConf(QString name)
{
    const std::optional<kestu::AppName> app = safeApp(name);
    return app && kestu::conf::makeCopies(*app);
}

namespace {

// The app's default copy at path (relative to the root) becomes its live file.
void applyCopy(const kestu::AppName &app, const QString &path)
{
    const QString source = checkedRootPath(QStringLiteral("restore"), path, app.text());
    if (!source.isEmpty())
        applyDefaultCopy(source, app);
}

// Fills the placeholders of every "config_paths" file of the app.
void fillConfigPaths(const kestu::AppName &app)
{
    for (const QString &entry : PackageDescriptor::load(app).configPaths()) {
        const QString path = checkedRootPath(QStringLiteral("config_paths"), entry, app.text());
        if (!path.isEmpty())
            Kestu::change(path);
    }
}

}  // namespace

void Kestu::setconfig()
{
    for (const QString &name : ui->appNames) {
        const std::optional<kestu::AppName> app = kestu::AppName::from(name);
        if (!app)
            continue;
        applyCopy(*app, PackageDescriptor::load(*app).restoreDefault());
    }
}

void Kestu::isConfMissing()
{
    for (const QString &name : ui->appNames) {
        const std::optional<kestu::AppName> app = safeApp(name);
        if (!app)
            continue;
        const PackageDescriptor d = PackageDescriptor::load(*app);
        const QString live = checkedRootPath(QStringLiteral("path_conf"), d.pathConf(), app->text());
        if (live.isEmpty() || QFileInfo::exists(live))
            continue;
        applyCopy(*app, d.restoreDefault());
        fillConfigPaths(*app);
    }
}

void Kestu::copy(QString path, int i)
{
    if (i < 0 || i >= ui->appNames.size())
        return;
    if (const std::optional<kestu::AppName> app = safeApp(ui->appNames.at(i)))
        applyCopy(*app, path);
}

void Kestu::changeConfPath(QString name)
{
    if (const std::optional<kestu::AppName> app = safeApp(name))
        fillConfigPaths(*app);
}

void Kestu::restoreDefaultConfiguration(int i)
{
    if (i < 0 || i >= ui->appNames.size())
        return;
    const std::optional<kestu::AppName> app = safeApp(ui->appNames.at(i));
    if (!app)
        return;
    const PackageDescriptor d = PackageDescriptor::load(*app);
    const QString defaultCopy = checkedRootPath(QStringLiteral("restore"), d.restoreDefault(), app->text());
    const QString original = checkedRootPath(QStringLiteral("restore"), d.restoreOriginal(), app->text());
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
    wtch4 = kestu::platform::newFileWatcher();
    watchConfigCopies(ui->appNames.toList());
    connect(wtch4, &QFileSystemWatcher::fileChanged, this, &Kestu::checkConfFile);
    connect(wtch4, &QFileSystemWatcher::fileChanged, this, qOverload<QString>(&Kestu::copy));
    connect(wtch4, &QFileSystemWatcher::directoryChanged, this, &Kestu::confFolderChanged);
}

void Kestu::watchConfigCopies(const QStringList &names) { kestu::conf::watchCopies(names); }

void Kestu::stop() { kestu::conf::unwatchAll(); }

namespace {
// The first active app that lists the changed file among its "conf" entries; -1 when none
// (*found: its name, checked).
int appOfConfFile(const QVector<QString> &names, const QString &path, int from = 0,
                  std::optional<kestu::AppName> *found = nullptr)
{
    for (int i = from; i < names.size(); ++i) {
        const std::optional<kestu::AppName> app = kestu::AppName::from(names.at(i));
        if (!app)
            continue;
        for (const QString &entry : PackageDescriptor::load(*app).conf()) {
            const QString file = kestu::confEntryPath(entry);
            if (!file.isEmpty() && kestu::samePath(file, path)) {
                if (found)
                    *found = app;
                return i;
            }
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
    std::optional<kestu::AppName> app;
    if (appOfConfFile(ui->appNames, path, 0, &app) >= 0)
        applyDefaultCopy(path, *app);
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
