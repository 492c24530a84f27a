// Switching an app group's default version.
#include "kestu.h"

#include "common/log.h"
#include "common/names.h"
#include "common/registry.h"
#include "services/restartrecord.h"
#include "ui_kestu.h"


void Kestu::changeVersion(int j, int k)
{
    if (j < 0 || j >= ui->versionNames.size() || k < 0 || k >= ui->versionNames[j].size())
        return;
    const QString name = ui->versionNames[j][k];
    const QString group = ui->versionGroupTypes[j][k];
    const QString fullName = ui->versionFullNames[j][k];

    if (ui->versionInstallMore.value(j).value(k)) {
        QPointer<QPushButton> button = ui->versionButtons[j][k];
        const int generation = rowsGeneration;
        button->setEnabled(false);
        openAppsManager(group, QString(), [this, button, generation]() {
            if (button && generation == rowsGeneration)  // a rebuild meanwhile took the button
                button->setEnabled(true);
        });
        return;
    }

    // The name becomes a folder in the runtime link and the PHP placeholders, and a PHP
    // group the link itself: refuse before the registry says anything changed.
    const bool linked = group.contains(QLatin1String("php"), Qt::CaseInsensitive);
    const bool safeName = kestu::isSafeName(name);
    if (!safeName || (linked && !kestu::isSafeName(group))) {
        kestu::log(QStringLiteral("Refused to switch the ") + group.toUpper() + QStringLiteral(" version to \"") + name
                   + QStringLiteral("\": ") + (safeName ? QStringLiteral("the group") : QStringLiteral("it"))
                   + QStringLiteral(" is not a valid folder name"));
        return;
    }

    showLoadingWindow(true);
    ui->scrollArea->show();
    if (j < ui->versionPages.size() && ui->versionPages[j])
        ui->versionPages[j]->hide();
    bool readable = false;
    QString error;
    // What runs now is recorded (getRunningApps) before the registry is read and written.
    if (!kestu::restarts::recordRunningAround([&] {
            const kestu::registry::Read current = kestu::registry::readFile();
            readable = current.exists && current.parsed && !current.empty;
            return readable && kestu::registry::write(kestu::registry::switchDefaultVersion(current.apps, name, group), &error);
        })) {
        // Nothing changed, so no rebuild follows to hide the indicator.
        kestu::log(QStringLiteral("Could not change the ") + group.toUpper() + QStringLiteral(" version: the apps file ")
                   + (readable ? QStringLiteral("could not be written (") + error + ")" : QStringLiteral("could not be read")));
        showLoadingWindow(false);
        return;
    }
    if (linked)
        create_shortcut(name, group);
    setconfig();
    kestu::log(group.toUpper() + QStringLiteral(" version changed to ") + (fullName.isEmpty() ? name : fullName));
    sequenceFocus();
}
