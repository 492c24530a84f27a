// Wiring: every control of the main window reaches its operation. Runs at start-up and
// after each rebuild; the rebuilt controls are new objects, so nothing is connected twice.
#include "kestu.h"

#include "services/kesstart.h"
#include "ui_kestu.h"
#include "widgets/modal.h"
#include "window/about.h"

// Reads the rows, startProcesses and the tray icon, so those must be in place first; rebuildWindow
// keeps that order and passes false for first.
void Kestu::connectSignalAndSlot(bool first)
{
    // Passes over a null button. As value(i) gives null past the end of a list, a row that lacks
    // some button simply gets no connection for it.
    auto onClick = [this](QPushButton *b, auto slot) {
        if (b)
            connect(b, &QPushButton::clicked, this, slot);
    };
    onClick(ui->installAppsButton, [this]() { on_pushButton_70_clicked(QString(), QString()); });
    onClick(ui->pushButton_70, [this]() { on_pushButton_70_clicked(QString(), QString()); });
    onClick(ui->testimonialButton, [this]() { on_pushButton_45_clicked(); });
    onClick(ui->aboutButton, [this]() {
        auto *about = new About(this);
        about->setWindowModality(Qt::WindowModal);
        about->show();
    });
    onClick(ui->settingsButton, [this]() {
        sequenceFocus();
        // No parent and deleted on close, so each click makes a fresh window that frees itself;
        // KestuStart, by contrast, keeps its window in settingsWindow.
        auto *settings = new kesstart(nullptr);
        settings->setWindowModality(Qt::ApplicationModal);
        settings->setAttribute(Qt::WA_DeleteOnClose);
        settings->show();
    });
    onClick(ui->sandboxButton, [this]() { on_pushButton_25_clicked(); });
    onClick(ui->docsButton, [this]() { on_pushButton_24_clicked(); });
    onClick(ui->creditsButton, [this]() {
        auto *c = new credits(this);
        c->setWindowModality(Qt::WindowModal);
        c->show();
    });
    onClick(ui->pushButton_18, [this]() { on_pushButton_18_clicked(); });
    onClick(ui->pushButton_32, [this]() { on_pushButton_32_clicked(); });
    onClick(ui->pushButton_33, [this]() { on_pushButton_33_clicked(); });
    onClick(ui->pushButton_34, [this]() { on_pushButton_34_clicked(); });
    onClick(ui->pushButton_69, [this]() { on_pushButton_69_clicked(); });
    onClick(ui->pushButton_3, [this]() { on_pushButton_3_clicked(); });
    onClick(ui->pushButton_2, [this]() {
        // minimizeKestu sets the two actions again when it runs; setting them here too makes the
        // menu right during the 100 ms before that.
        QTimer::singleShot(100, this, &Kestu::minimizeKestu);
        if (minimizeAction)
            minimizeAction->setEnabled(false);
        if (restoreAction)
            restoreAction->setEnabled(true);
    });
    onClick(ui->pushButton, [this]() { on_pushButton_clicked(); });
    onClick(ui->min_to_tray, [this]() {
        hide();
        if (minimizeAction)
            minimizeAction->setEnabled(false);
        if (restoreAction)
            restoreAction->setEnabled(true);
    });
    // Connecting again would add to the old connection: after two rebuilds one click would act
    // three times.
    if (first) {  // the footer is never rebuilt and keeps these
        onClick(ui->pushButton_4, [this]() { on_pushButton_4_clicked(); });
        onClick(ui->pushButton_36, [this]() { on_pushButton_36_clicked(); });
        onClick(ui->pushButton_7, [this]() { on_pushButton_7_clicked(); });
    }

    for (int i = 0; i < ui->appCount; ++i) {
        // The index is captured by value and stays right for the life of the button, because a
        // rebuild replaces the rows and comes back here.
        onClick(ui->settingButtons.value(i), [this, i]() { setting(i); });
        // A second click while the row's own start, stop or restart is under way does
        // nothing: one command, one log line.
        onClick(ui->startButtons.value(i), [this, i]() {
            if (!rowBusy(i))
                appStart(i, QStringLiteral("Started"));
        });
        onClick(ui->stopButtons.value(i), [this, i]() {
            if (!rowBusy(i))
                appStop(i, QStringLiteral("Stopped"));
        });
        onClick(ui->restartButtons.value(i), [this, i]() {
            if (!rowBusy(i))
                restartApp(i);
        });
        if (i < startProcesses.size())
            connectPortCheck(i);
        onClick(ui->restoreButtons.value(i), [this, i]() { restoreDefaultConfiguration(i); });
        // Copied here, so the click opens the manager on this row's group and name even if the
        // lists have changed since.
        const QString group = ui->appGroupTypes.value(i);
        const QString fullName = ui->appFullNames.value(i);
        onClick(ui->updateButtons.value(i), [this, group, fullName]() { on_pushButton_70_clicked(group, fullName); });
    }

    for (int j = 0; j < ui->groupCount; ++j) {
        onClick(ui->changeVersionButtons.value(j), [this, j]() { changeScrollArea(j); });
        onClick(ui->goBackButtons.value(j), [this, j]() { goBack(j); });
    }
    // Both bounds on k matter, as versionCounts may give more than there are buttons: with a count
    // of 3 and 2 buttons, k stops at 1 and nothing is read past the end.
    for (int j = 0; j < ui->groupCount && j < ui->versionButtons.size(); ++j)
        for (int k = 0; k < ui->versionCounts.value(j) && k < ui->versionButtons[j].size(); ++k)
            onClick(ui->versionButtons[j][k], [this, j, k]() { changeVersion(j, k); });

    // Null where the desktop has no tray. A rebuild makes a new icon, which has to be connected
    // afresh.
    if (trayIcon)
        connect(trayIcon, SIGNAL(activated(QSystemTrayIcon::ActivationReason)), this,
                SLOT(iconActivated(QSystemTrayIcon::ActivationReason)));
}
