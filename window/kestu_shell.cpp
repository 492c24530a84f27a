// The window shell: page switching, tool panels, dragging, and the outside openers.
#include "kestu.h"
#include "widgets/drag.h"
#include "common/paths.h"
#include "widgets/placement.h"

#include "appsmanager/appsmanager.h"
#include "catalogue/downloadmanager.h"
#include "common/addresses.h"
#include "services/kesstart.h"
#include "ui_kestu.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDesktopWidget>
#include <QFileInfo>
#include <QMouseEvent>
#include <QScreen>
#include <QUrl>

// ---- pages ----

static void hideVersionPages(Ui::Kestu *ui)
{
    for (QScrollArea *page : ui->versionPages)
        if (page)
            page->hide();
}

// Switches between the two main pages: scrollArea leads to scrollArea_3 and back. When neither is
// up, as after changeScrollArea has put a version page in front, it returns to scrollArea.
void Kestu::on_pushButton_18_clicked()
{
    // isVisibleTo asks whether the page would show if the window did. With isVisible a hidden
    // window would report both pages as hidden, and the last branch would run whatever page was
    // chosen.
    if (ui->scrollArea->isVisibleTo(this)) {
        ui->scrollArea->hide();
        ui->scrollArea_3->show();
    } else if (ui->scrollArea_3->isVisibleTo(this)) {
        ui->scrollArea_3->hide();
        ui->scrollArea->show();
    } else {
        ui->scrollArea->show();
    }
    hideVersionPages(ui);
    sequenceFocus();
}

void Kestu::changeScrollArea(int j)
{
    // Checked before anything is hidden: a bad index or a null page leaves the present page up
    // instead of an empty window.
    if (j < 0 || j >= ui->versionPages.size() || !ui->versionPages[j])
        return;
    ui->scrollArea->hide();
    ui->scrollArea_3->hide();
    hideVersionPages(ui);
    ui->versionPages[j]->show();
    sequenceFocus();
}

// Leaves version page j for scrollArea_3. The index guards only the hiding, so unlike
// changeScrollArea a j out of range still ends on a shown page.
void Kestu::goBack(int j)
{
    ui->scrollArea->hide();
    if (j >= 0 && j < ui->versionPages.size() && ui->versionPages[j])
        ui->versionPages[j]->hide();
    ui->scrollArea_3->show();
    sequenceFocus();
}

void Kestu::setting(int i)
{
    if (i < 0 || i >= ui->toolFrames.size() || !ui->toolFrames[i] || i >= ui->settingButtons.size())
        return;
    if (ui->toolFrames[i]->isVisibleTo(this)) {
        ui->toolFrames[i]->hide();
        // The style tells the state of the frame: closed, the border appears only on hover or
        // press; open, an inset border stays.
        ui->settingButtons[i]->setStyleSheet(QStringLiteral(
            "QPushButton#pushButton_10:Hover{ border-style:outset; border-width:1px; border-color: grey; } "
            "QPushButton#pushButton_10:Pressed{ border-style: inset; border-width:1px; border-color: grey; } "
            "QToolTip { color: #fff; background-color: #000; border: none; }"));
    } else {
        ui->toolFrames[i]->show();
        sequenceFocus();
        ui->settingButtons[i]->setStyleSheet(QStringLiteral(
            "border-style: inset; border-width:1px; border-color: grey; "
            "QToolTip { color: #fff; background-color: #000; border: none; }"));
    }
}

// ---- dragging ----

void Kestu::placeAtStart()
{
    const QMargins frame = kestu::frameMargins(frameGeometry(), geometry());
    // A window not yet shown has no frame: the first event that shows one places it again.
    placeByFramePending = frame.isNull();
    // move() places the outer frame while size() leaves the frame out, so its margins are passed
    // along as well.
    move(kestu::bottomLeftFramePosition(QGuiApplication::primaryScreen()->availableGeometry(), frame, size()));
}

void Kestu::mousePressEvent(QMouseEvent *e)
{
    placeByFramePending = false;  // the user moves the window from here on
    dragOffset = kestu::dragOffsetAt(this, e);
    QMainWindow::mousePressEvent(e);
}

void Kestu::mouseMoveEvent(QMouseEvent *e)
{
    kestu::dragWindow(this, e, dragOffset);
    QMainWindow::mouseMoveEvent(e);
}

void Kestu::mouseDoubleClickEvent(QMouseEvent *e)
{
    // The first press of a double click has already cleared placeByFramePending through
    // mousePressEvent; placeAtStart sets it anew from the frame as it is now.
    if (e->button() == Qt::LeftButton)
        placeAtStart();
    QMainWindow::mouseDoubleClickEvent(e);
}

// ---- pages outside ----

void Kestu::on_pushButton_clicked() { openURL(kestu::productSiteBase() + "/"); }
void Kestu::on_pushButton_7_clicked() { openURL(kestu::productSiteBase() + "/support"); }
void Kestu::on_pushButton_36_clicked() { openURL(kestu::productSiteBase() + "/blog"); }
void Kestu::on_pushButton_24_clicked() { openURL(kestu::productSiteBase() + "/docs/"); }
void Kestu::on_pushButton_45_clicked() { openURL(kestu::productSiteBase() + "/submit_testimonial"); }
void Kestu::on_pushButton_25_clicked() { openURL(kestu::makerSiteBase() + "/launch-wordpress"); }
void Kestu::on_pushButton_32_clicked() { openURL(QStringLiteral("http://localhost/")); }
void Kestu::on_pushButton_33_clicked() { openURL(QStringLiteral("http://localhost/kestu")); }
void Kestu::on_pushButton_34_clicked() { openURL(QStringLiteral("http://localhost/kestu-admin")); }

void Kestu::on_pushButton_69_clicked() { QDesktopServices::openUrl(QUrl::fromLocalFile(PATH + "/www")); }

void Kestu::on_pushButton_4_clicked()
{
    auto *check = new DownloadManager();  // answers on its own, then deletes itself
    check->execute_v2(QStringLiteral("no"));
}

void Kestu::KestuStart()
{
    settingsWindow = new kesstart(this);
    settingsWindow->show();
}

// ---- apps manager ----

void Kestu::disable_pushbutton_70()
{
    // These buttons all lead to openAppsManager, so they are switched together. The lists are read
    // at each call: enable_pushbutton_70 reaches the buttons present then, even if a rebuild has
    // replaced the ones disabled here.
    for (QPushButton *b : QList<QPushButton *>{ui->pushButton_70, ui->installAppsButton} + ui->updateButtons.toList())
        if (b)
            b->setEnabled(false);
}

void Kestu::enable_pushbutton_70()
{
    for (QPushButton *b : QList<QPushButton *>{ui->pushButton_70, ui->installAppsButton} + ui->updateButtons.toList())
        if (b)
            b->setEnabled(true);
}

void Kestu::on_pushButton_70_clicked(QString group, QString highlight)
{
    openAppsManager(group, highlight, {});
}

// done is called on either path: straight after firstrun(), or once the manager is shown, which is
// before the user closes it. It may be empty, and calling an empty std::function throws, hence the
// tests.
void Kestu::openAppsManager(const QString &group, const QString &highlight, std::function<void()> done)
{
    if (QFileInfo::exists(kestu::paths::dataFile(QStringLiteral("run.txt")))
        && QFileInfo::exists(kestu::paths::dataFile(QStringLiteral("run1.txt")))) {
        firstrun();
        if (done)
            done();
        return;
    }
    updateAppsJson();
    // Off until the callback below runs, so a second click cannot start another wait and open two
    // managers.
    disable_pushbutton_70();
    // Besides showing the spinner this brings scrollArea back if a version page or scrollArea_3
    // was up, so the user returns to scrollArea.
    showLoadingWindow(true);
    // The manager opens on the refreshed catalogue, or once the wait for it has run out.
    waitThen([this, group, highlight, done]() {
        showLoadingWindow(false);
        enable_pushbutton_70();

        auto *manager = new appsmanager(this, group, highlight);
        manager->setWindowModality(Qt::ApplicationModal);
        windowsize(595, 500, manager);
        manager->setWindowTitle(QStringLiteral("Kestu Applications Manager"));
        manager->setAttribute(Qt::WA_DeleteOnClose);
        manager->show();
        if (done)
            done();
    });
}
