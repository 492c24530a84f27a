// The main window's form: fixed frame, top panel, fixed texts and the app rows.
#include "testsupport.h"
#include "ui_kestu.h"
#include "cataloguerecord.h"

#include <QFormLayout>
#include <QImage>
#include <QJsonDocument>
#include <QMainWindow>
#include <QPointer>
#include <QtTest>

using testsupport::app;

namespace {

// Checks the form that setupUi() builds on a bare QMainWindow, without the application's window
// class behind it. The form reads the registry, the catalogue and the package descriptors while it
// is being built, so a test first makes a TempRoot, writes its files there, and only then
// constructs a Form. Widgets are then compared by position, style, stacking and visibility, the
// app rows through parallel lists that share one index. The last test clears and reloads the form
// in place, as a rebuild does.
QJsonObject catalogueEntry(const QString &aid, const QString &name, const QString &type, const QString &group,
                           const QString &version)
{
    return testsupport::catalogueRecord(aid, name, group,
                                        {{"fullname", name}, {"version", version}, {"type", type}, {"description", ""},
                                         {"default", "1"}});
}

// Holds the window together with the form built on it. The files in the stack folder must be
// complete before this is constructed; later changes show only after a reload.
struct Form {
    QMainWindow window;
    Ui::Kestu ui;
    explicit Form(const QString &windowName = QString())
    {
        // The name has to be set before setupUi(), which gives the name "Kestu" only to a window
        // that has none.
        if (!windowName.isEmpty())
            window.setObjectName(windowName);
        ui.setupUi(&window);
    }
    QWidget *named(const QString &name) const { return window.findChild<QWidget *>(name); }
};

// Whether two icons draw the same picture at a size.
bool sameIcon(const QIcon &a, const char *resource, int size)
{
    // Both pictures are brought to one pixel format, as QImage treats images of different formats
    // as unequal even if they look alike.
    const QImage left = a.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage right = QIcon(QLatin1String(resource)).pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32);
    // A null picture never counts as equal; otherwise two missing resources would pass as the same
    // icon.
    return !left.isNull() && left == right;
}

// Among siblings a later child is drawn over an earlier one, so a higher index means further in
// front. The numbers can be compared only for widgets with the same parent.
int stackIndex(QWidget *w)
{
    return w->parentWidget()->children().indexOf(w);
}

// Sizes of the fourteen per-app lists, in one vector so a test can compare them at once.
QVector<int> listSizes(const Ui_Kestu &ui)
{
    return {ui.appFrames.size(),      ui.statusLabels.size(),  ui.settingButtons.size(), ui.nameLabels.size(),
            ui.stopButtons.size(),    ui.toolFrames.size(),    ui.toolLayouts.size(),    ui.configButtons.size(),
            ui.restoreButtons.size(), ui.logButtons.size(),    ui.restartButtons.size(), ui.startButtons.size(),
            ui.updateButtons.size(),  ui.separatorLines.size()};
}

// Three active apps (keys "10", "11", "9" in registry order) and one inactive one.
void writeThreeApps(const testsupport::TempRoot &root)
{
    // Written as 9, 10, 11, 12, but QJsonObject sorts keys as text, so "10" comes first and "9"
    // last. The rows are expected in that order.
    root.writeRegistry({
        {"9", app("9", "apache", "service", "webserver", "2.4", "1", "Apache")},
        {"10", app("10", "php81", "app", "php", "8.1.2", "1", "PHP 8.1")},
        {"11", app("11", "perl", "app", "perl", "5.36", "1", "Perl")},
        {"12", app("12", "php74", "app", "php", "7.4", "0", "PHP 7.4")},
    });
    // The catalogue's 8.1.10 is newer than the installed 8.1.2 although it sorts lower as text, so
    // only a comparison by number offers the update. Apache has equal versions and Perl has no
    // entry here, so neither is offered one.
    root.writeCatalogue({
        {"9", catalogueEntry("9", "apache", "service", "webserver", "2.4")},
        {"10", catalogueEntry("10", "php81", "app", "php", "8.1.10")},
    });
    // Only this package has an extension_path, which is what brings up the extensions button in
    // its row.
    root.writeJson("/packages/php81/info.json", {{"type", "app"}, {"extension_path", "php/ext"}});
}

}  // namespace

// There is no init() or cleanup(): each test makes its own TempRoot and Form as local variables,
// root first, so the form is gone before its folder.
class FormTest : public QObject
{
    Q_OBJECT
private slots:
    void frameGeometry_data();
    void frameGeometry();
    void windowNameAndTexts_data();
    void windowNameAndTexts();
    void frameSettings();
    void loadingOverlay();
    void topPanelStacking();
    void rows();
    void rowGeometry();
    void extensionsButton_data();
    void extensionsButton();
    void emptyRegistry();
    void rebuild();
};

void FormTest::frameGeometry_data()
{
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("toolTip");
    QTest::addColumn<bool>("hidden");
    // The row's name is also the object name of the widget to look up, so it must match the form
    // exactly.
    auto row = [](const char *name, const char *parent, QRect r, const char *tip = "", bool hidden = false) {
        QTest::newRow(name) << QString(parent) << r << QString(tip) << hidden;
    };
    // Fixed frame.
    row("panel_Top", "centralWidget", {0, 0, 315, 130});
    // The three panels are stacked without a gap: 130 + 250 + 120 makes 500 high, at a width of
    // 315.
    row("panel_Kestu", "centralWidget", {0, 130, 315, 250});
    row("panel_Bottom", "centralWidget", {0, 380, 315, 120});
    row("scrollArea_3", "panel_Kestu", {3, 0, 309, 250}, "", true);  // every build ends on the apps list
    row("scrollArea", "panel_Kestu", {3, 0, 309, 250});
    // 50 pixels narrower than the page below it, 259 against 309, though it starts at the same
    // corner.
    row("app_loading", "panel_Kestu", {3, 0, 259, 250});
    row("textEdit", "panel_Bottom", {3, 3, 309, 85});
    row("pushButton_36", "panel_Bottom", {266, 94, 40, 23}, "", true);
    row("pushButton_4", "panel_Bottom", {195, 94, 120, 20}, "", true);
    // Top panel.
    row("pushButton_18", "panel_Top", {15, 90, 35, 35}, "Option");
    // The six buttons of this row are 35 wide and start 50 apart, from x 15 to x 265.
    row("pushButton_32", "panel_Top", {65, 90, 35, 35}, "Localhost");
    row("pushButton_33", "panel_Top", {115, 90, 35, 35}, "Home");
    row("pushButton_34", "panel_Top", {165, 90, 35, 35}, "Admin");
    row("pushButton_69", "panel_Top", {215, 90, 35, 35}, "Root Directory");
    row("pushButton_70", "panel_Top", {265, 90, 35, 35}, "Install Apps");
    row("pushButton_3", "panel_Top", {265, 0, 30, 30});
    row("pushButton_28", "panel_Top", {205, 0, 30, 30});
    row("pushButton_2", "panel_Top", {235, 0, 30, 30});
    // The same rectangle as pushButton_2; which of the two is seen depends on their stacking,
    // checked in topPanelStacking().
    row("min_to_tray", "panel_Top", {235, 0, 30, 30});
    row("pushButton", "panel_Top", {10, 20, 60, 60});
    row("label_6", "panel_Top", {80, 60, 180, 20});
    row("label_5", "panel_Top", {80, 10, 130, 51});
}

void FormTest::frameGeometry()
{
    QFETCH(QString, parent);
    QFETCH(QRect, geometry);
    QFETCH(QString, toolTip);
    QFETCH(bool, hidden);
    testsupport::TempRoot root;
    Form f;
    // Asking for all matches and expecting one also catches a duplicate name, which findChild()
    // would hide.
    const QList<QWidget *> all = f.window.findChildren<QWidget *>(QTest::currentDataTag());
    QCOMPARE(all.size(), 1);
    QWidget *w = all.first();
    QCOMPARE(w->parentWidget()->objectName(), parent);
    QCOMPARE(w->geometry(), geometry);
    QCOMPARE(w->toolTip(), toolTip);
    // The window is never shown here, so isVisible() would be false for every widget. isHidden()
    // tells whether this widget itself was hidden.
    QCOMPARE(w->isHidden(), hidden);
    if (auto *b = qobject_cast<QPushButton *>(w)) {
        QVERIFY(b->isFlat());
        // Only buttons of the top panel are bound to be icons without text; the one for updates in
        // the bottom panel carries a caption.
        if (parent == QLatin1String("panel_Top")) {
            QVERIFY(b->text().isEmpty());
            QVERIFY2(!b->icon().isNull(), "the resource image is missing");
            // pushButton_28 is the exception among these buttons and keeps the arrow cursor; the
            // others show the pointing hand.
            const bool arrow = b->objectName() == QLatin1String("pushButton_28");
            QCOMPARE(b->cursor().shape(), arrow ? Qt::ArrowCursor : Qt::PointingHandCursor);
        }
    }
}

void FormTest::windowNameAndTexts_data()
{
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("expected");
    QTest::newRow("unnamed") << QString() << "Kestu";
    // A name given beforehand must survive setupUi().
    QTest::newRow("named") << "mainWindow" << "mainWindow";
}

void FormTest::windowNameAndTexts()
{
    QFETCH(QString, given);
    QFETCH(QString, expected);
    testsupport::TempRoot root;
    Form f(given);
    QCOMPARE(f.window.objectName(), expected);
    QCOMPARE(f.window.windowTitle(), QString("Quorvelline KESTU"));
    QCOMPARE(f.window.centralWidget(), f.ui.centralWidget);
    QVERIFY(!f.window.acceptDrops());
    QCOMPARE(f.ui.pushButton_7->text(), QString("Support"));
    QCOMPARE(f.ui.pushButton_4->text(), QString("Update Available"));
    QVERIFY(f.ui.pushButton_36->text().isEmpty());
    // The labels hold rich text, so the checks look for the piece that matters and leave the
    // markup around it free.
    QVERIFY(f.ui.label_6->text().contains("Powered By Quorvelline"));
    QVERIFY(f.ui.label_6->text().contains("font-size:8px"));
    QVERIFY(f.ui.label_5->text().contains(">kestu<"));
    QVERIFY(f.ui.label_5->text().contains("font-size:22px; color:#ffffff"));
}

void FormTest::frameSettings()
{
    testsupport::TempRoot root;
    Form f;
    // Log pane: never takes the focus.
    QCOMPARE(f.ui.textEdit->focusPolicy(), Qt::NoFocus);
    // Compared as a whole string, so even a changed blank in the style sheet fails here. Where
    // only one rule matters, the checks below use contains().
    QCOMPARE(f.ui.textEdit->styleSheet(), QString("border-radius:0px;color:#010101"));
    // Footer "Support": tooltip is the product site's support page; hover rule and tooltip rule.
    QVERIFY(f.ui.pushButton_7->toolTip().startsWith("https://"));
    QVERIFY(f.ui.pushButton_7->toolTip().endsWith("/support"));
    QVERIFY(f.ui.pushButton_7->styleSheet().contains("QPushButton#pushButton_7:hover"));
    QVERIFY(f.ui.pushButton_7->styleSheet().contains("Times New Roman"));
    QVERIFY(f.ui.pushButton_7->styleSheet().contains("QToolTip"));
    // The tooltip rule belongs to the support button alone; the update button's style must not
    // have it.
    QVERIFY(!f.ui.pushButton_4->styleSheet().contains("QToolTip"));
    QVERIFY(f.ui.pushButton_4->styleSheet().contains("QPushButton#pushButton_4{"));
    // Panels.
    QCOMPARE(f.ui.panel_Top->styleSheet(), QString("background-color:rgb(35, 35, 35);\nborder:none;\n"));
    QVERIFY(f.ui.panel_Kestu->styleSheet().startsWith("QFrame#panel_Kestu{background-color:rgb(35, 35, 31);border:none;}"));
    QVERIFY(f.ui.panel_Kestu->styleSheet().contains("width:3px"));
    QVERIFY(f.ui.panel_Bottom->styleSheet().contains("QTextEdit{background-color:white; border:none;}"));
    QVERIFY(f.ui.panel_Bottom->styleSheet().contains("border: 0px solid #999999"));
    QCOMPARE(f.ui.panel_Kestu->minimumSize(), QSize(0, 250));
    // Pages.
    for (QScrollArea *page : {f.ui.scrollArea, f.ui.scrollArea_3}) {
        // Equal minimum and maximum pin the page at 309 by 250, so a long list makes it scroll and
        // not grow.
        QCOMPARE(page->minimumSize(), QSize(309, 250));
        QCOMPARE(page->maximumSize(), QSize(309, 250));
        QCOMPARE(page->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(page->lineWidth(), 0);
        QVERIFY(page->widgetResizable());
    }
    QCOMPARE(f.ui.scrollArea->widget(), f.ui.scrollAreaWidgetContents);
    QCOMPARE(f.ui.scrollArea_3->widget(), f.ui.scrollAreaWidgetContents_3);
    QCOMPARE(f.ui.scrollArea->alignment(), Qt::AlignLeft | Qt::AlignTop);
    QCOMPARE(f.ui.scrollAreaWidgetContents->objectName(), QString("scrollAreaWidgetContents"));
    QCOMPARE(f.ui.scrollAreaWidgetContents->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    QCOMPARE(f.ui.scrollAreaWidgetContents->sizePolicy().verticalPolicy(), QSizePolicy::Preferred);
    QCOMPARE(f.ui.scrollAreaWidgetContents->minimumSize(), QSize(309, 250));
    // The content may become far taller than the 250 of the page showing it, which leaves room for
    // scrolling.
    QCOMPARE(f.ui.scrollAreaWidgetContents->maximumSize(), QSize(1600, 1600));
    QCOMPARE(f.ui.scrollAreaWidgetContents_3->styleSheet(), QString("background-color: rgb(230, 230, 230);\nborder:none;"));
    // Close button: its own red hover.
    QVERIFY(f.ui.pushButton_3->styleSheet().contains("QPushButton#pushButton_3:Hover{\n    background-color: rgb( 199, 0, 57);\n}"));
    QVERIFY(f.ui.pushButton_18->styleSheet().contains("QPushButton#pushButton_18:Hover"));
    QVERIFY(f.ui.pushButton_28->styleSheet().contains("rgba(153, 153, 153, 153)"));
    QVERIFY(!f.ui.pushButton->isDefault());
}

void FormTest::loadingOverlay()
{
    testsupport::TempRoot root;
    Form f;
    QCOMPARE(f.ui.app_loading->parentWidget(), f.ui.panel_Kestu);
    QCOMPARE(f.ui.app_loading->minimumSize(), QSize(259, 250));
    QCOMPARE(f.ui.app_loading->maximumSize(), QSize(259, 250));
    QVERIFY(f.ui.app_loading->styleSheet().contains("rgba(255, 255, 255, 100)"));
    QVERIFY(!f.ui.app_loading->isHidden());  // the window class hides it after the build
    // Over both pages.
    QVERIFY(stackIndex(f.ui.app_loading) > stackIndex(f.ui.scrollArea));
    // The overlay has to come later among the panel's children than both pages, or the page on
    // show would cover it while the rows load.
    QVERIFY(stackIndex(f.ui.app_loading) > stackIndex(f.ui.scrollArea_3));
    QCOMPARE(f.ui.loadingLabel->parentWidget(), f.ui.app_loading);
    // With no object name the label can't be found by a search; code has to reach it through the
    // form's pointer.
    QVERIFY(f.ui.loadingLabel->objectName().isEmpty());
    QCOMPARE(f.ui.loadingLabel->geometry(), QRect(105, 70, 80, 80));
    QVERIFY(f.ui.loadingLabel->hasScaledContents());
    QVERIFY(f.ui.loadingLabel->styleSheet().contains("color:rgb(31, 97, 141);"));
}

void FormTest::topPanelStacking()
{
    testsupport::TempRoot root;
    Form f;
    // Minimise-to-tray lies over minimise; the title label over the logo.
    QVERIFY(stackIndex(f.ui.min_to_tray) > stackIndex(f.ui.pushButton_2));
    QVERIFY(stackIndex(f.ui.label_5) > stackIndex(f.ui.pushButton));
    QVERIFY(stackIndex(f.ui.pushButton_18) > stackIndex(f.ui.pushButton_28));
    // The icon sizes differ from button to button, and this one isn't square: 25 by 19 inside a
    // button of 30 by 30.
    QCOMPARE(f.ui.pushButton_2->iconSize(), QSize(25, 19));
    QCOMPARE(f.ui.pushButton_34->iconSize(), QSize(35, 35));
    QCOMPARE(f.ui.pushButton->iconSize(), QSize(60, 60));
}

void FormTest::rows()
{
    testsupport::TempRoot root;
    // Must come before the Form, which reads the registry while it is built.
    writeThreeApps(root);
    Form f;
    const Ui_Kestu &ui = f.ui;
    QCOMPARE(ui.appCount, 3);
    // Fourteen lists of three entries each. The code finds the parts of a row by one index in all
    // lists, so a list that is shorter or longer would mix up rows.
    QCOMPARE(listSizes(ui), QVector<int>(14, 3));

    // Registry key order: "10" and "11" before "9".
    QStringList names, tips;
    for (QLabel *l : ui.nameLabels) {
        names << l->text();
        tips << l->toolTip();
    }
    // php74 is missing because its default flag is "0"; the other three follow the text order of
    // their keys.
    QCOMPARE(names, (QStringList{"PHP 8.1", "Perl", "Apache"}));
    QCOMPARE(tips, (QStringList{"8.1.2", "5.36", "2.4"}));

    // Layout rows match list entries.
    QVERIFY(ui.formLayout_2);
    QCOMPARE(ui.scrollAreaWidgetContents->layout(), ui.formLayout_2);
    QCOMPARE(ui.formLayout_2->rowCount(), 3);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(ui.formLayout_2->itemAt(i, QFormLayout::LabelRole)->widget(), ui.appFrames[i]);
        // The row's frame takes the label column alone; an item in the field column would share
        // the width with it.
        QVERIFY(!ui.formLayout_2->itemAt(i, QFormLayout::FieldRole));
        QCOMPARE(ui.nameLabels[i]->parentWidget(), ui.appFrames[i]);
        QCOMPARE(ui.configButtons[i]->parentWidget(), ui.toolFrames[i]);
        QCOMPARE(ui.toolFrames[i]->layout(), ui.toolLayouts[i]);
        QCOMPARE(ui.statusLabels[i]->text(), QString("status"));
        // The tool panel starts hidden, so isVisible() would say nothing about the buttons in it.
        // isHidden() still gives each button's own state.
        QVERIFY(ui.toolFrames[i]->isHidden());
        QVERIFY(!ui.configButtons[i]->isHidden());
        QVERIFY(!ui.restoreButtons[i]->isHidden());
        // Each row uses the same object names, so a search by name finds an arbitrary row's
        // button. Only the list index tells the rows apart.
        QCOMPARE(ui.startButtons[i]->objectName(), QString("pushButton_5"));
        QVERIFY(ui.stopButtons[i]->objectName().isEmpty());
        QVERIFY(ui.stopButtons[i]->isFlat());
        QVERIFY(!ui.startButtons[i]->isFlat());
        QCOMPARE(ui.separatorLines[i]->objectName(), QString("line"));
        QCOMPARE(ui.toolLayouts[i]->objectName(), QString("horizontalLayout"));
        // Tool panel order: configuration, restore, log, restart.
        QCOMPARE(ui.toolLayouts[i]->indexOf(ui.configButtons[i]), 0);
        QCOMPARE(ui.toolLayouts[i]->indexOf(ui.restoreButtons[i]), 1);
        QCOMPARE(ui.toolLayouts[i]->indexOf(ui.logButtons[i]), 2);
        QCOMPARE(ui.toolLayouts[i]->indexOf(ui.restartButtons[i]), 3);
        // Restore shows the single arrow, restart (of a service) the circling arrows.
        QVERIFY(sameIcon(ui.restoreButtons[i]->icon(), ":/icons/images/restart.png", 18));
        // The lists and the pictures run crosswise: the button in stopButtons shows start.png and
        // the one in startButtons shows stop.png. Likewise restoreButtons has restart.png and
        // restartButtons has restore.png. Choose the list by its use here, not by the file name.
        QVERIFY(sameIcon(ui.stopButtons[i]->icon(), ":/icons/images/start.png", 45));
        QVERIFY(sameIcon(ui.startButtons[i]->icon(), ":/icons/images/stop.png", 45));
        QCOMPARE(ui.restoreButtons[i]->toolTip(), QString("Restore Default Configuration"));
        QCOMPARE(ui.configButtons[i]->popupMode(), QToolButton::InstantPopup);
    }

    // Row 2: a service. Both switches on one spot, the off switch on top; error log and restart shown.
    QVERIFY(!ui.stopButtons[2]->isHidden());
    QVERIFY(!ui.startButtons[2]->isHidden());
    // Neither switch is hidden in a fresh row. As they share one rectangle, the later sibling
    // covers the other, so a row starts out showing the off switch.
    QCOMPARE(ui.stopButtons[2]->geometry(), ui.startButtons[2]->geometry());
    QVERIFY(stackIndex(ui.startButtons[2]) > stackIndex(ui.stopButtons[2]));
    QVERIFY(!ui.logButtons[2]->isHidden());
    QCOMPARE(ui.logButtons[2]->toolTip(), QString("Error Log"));
    QVERIFY(sameIcon(ui.logButtons[2]->icon(), ":/icons/images/error_log.png", 18));
    QVERIFY(!ui.restartButtons[2]->isHidden());
    QVERIFY(ui.restartButtons[2]->isEnabled());
    QCOMPARE(ui.restartButtons[2]->toolTip(), QString("Restart"));
    QVERIFY(sameIcon(ui.restartButtons[2]->icon(), ":/icons/images/restore.png", 18));

    // Rows 0 and 1: type "app". No switch, no log button; extensions only with "extension_path".
    for (int i : {0, 1}) {
        // An app of type "app" has nothing to start or stop, so both switches are hidden, and the
        // restart button is given the extensions icon and tooltip.
        QVERIFY(ui.stopButtons[i]->isHidden());
        QVERIFY(ui.startButtons[i]->isHidden());
        QVERIFY(ui.logButtons[i]->isHidden());
        QCOMPARE(ui.logButtons[i]->toolTip(), QString("Extensions"));
        QCOMPARE(ui.restartButtons[i]->toolTip(), QString("Extensions"));
        QVERIFY(sameIcon(ui.restartButtons[i]->icon(), ":/icons/images/extensions.png", 18));
    }
    QVERIFY(!ui.restartButtons[0]->isHidden());
    QVERIFY(ui.restartButtons[0]->isEnabled());
    // Perl has no descriptor, so the button is both hidden and disabled. It still exists, which
    // keeps the lists equally long.
    QVERIFY(ui.restartButtons[1]->isHidden());
    QVERIFY(!ui.restartButtons[1]->isEnabled());

    // Update button: only where the catalogue is newer, with the tooltip only then.
    QVERIFY(!ui.updateButtons[0]->isHidden());
    // 8.1.10 against the installed 8.1.2 counts as newer.
    QCOMPARE(ui.updateButtons[0]->toolTip(), QString("Update to: 8.1.10"));
    for (int i : {1, 2}) {
        QVERIFY(ui.updateButtons[i]->isHidden());
        QVERIFY(ui.updateButtons[i]->toolTip().isEmpty());
    }
    QVERIFY(ui.updateButtons[0]->styleSheet().startsWith(
        "QPushButton{color:#ffffff;font-weight:bold;border-radius:3px;font-size:11px;}"));
    QVERIFY(ui.nameLabels[0]->styleSheet() == QLatin1String("font-size:11px; font-weight:500; color:#595959;"));
    // The name stops short of the update button's place, whether it shows or not.
    for (int i : {0, 1, 2})
        QCOMPARE(ui.nameLabels[i]->geometry(), QRect(60, 5, 70, 35));
    QVERIFY(!ui.nameLabels[0]->wordWrap());
    QVERIFY(ui.configButtons[0]->styleSheet().contains("QToolButton::menu-indicator { image: none; }"));
    QVERIFY(ui.logButtons[0]->styleSheet().contains("QMenu{background-color:red;}"));
}

void FormTest::rowGeometry()
{
    testsupport::TempRoot root;
    root.writeRegistry({{"1", app("1", "apache", "service", "webserver", "2.4", "1")}});
    Form f;
    const Ui_Kestu &ui = f.ui;
    QCOMPARE(ui.appFrames[0]->minimumSize(), QSize(309, 55));
    QCOMPARE(ui.appFrames[0]->maximumSize(), QSize(309, 55));
    // The tool panel starts at the same point as the state label and may reach 180 + 129 = 309,
    // the right edge of the row, so the two overlap.
    QCOMPARE(ui.toolFrames[0]->pos(), QPoint(180, 5));
    QCOMPARE(ui.toolFrames[0]->maximumSize(), QSize(129, 35));
    // Positions count from the row's own frame, not from the page, so they hold for each row
    // whatever its place in the list.
    const struct {
        const char *what;
        QWidget *widget;
        QRect geometry;
    } expected[] = {
        {"state label", ui.statusLabels[0], {180, 5, 98, 35}},
        {"settings", ui.settingButtons[0], {150, 8, 30, 30}},
        {"name", ui.nameLabels[0], {60, 5, 70, 35}},
        {"on switch", ui.stopButtons[0], {5, 5, 50, 35}},
        {"off switch", ui.startButtons[0], {5, 5, 50, 35}},
        {"update", ui.updateButtons[0], {133, 15, 15, 15}},
        {"line", ui.separatorLines[0], {10, 48, 289, 2}},
    };
    // The text names the part that is wrong; a plain check in a loop would report the same line
    // for all of them.
    for (const auto &e : expected)
        QVERIFY2(e.widget->geometry() == e.geometry, e.what);
    // The casts give the list one element type, as the buttons are not all of the same class.
    for (QWidget *w : {static_cast<QWidget *>(ui.configButtons[0]), static_cast<QWidget *>(ui.restoreButtons[0]),
                       static_cast<QWidget *>(ui.logButtons[0]), static_cast<QWidget *>(ui.restartButtons[0])}) {
        // Only the size is checked, because the tool panel's layout decides where these four
        // stand.
        QCOMPARE(w->minimumSize(), QSize(25, 25));
        QCOMPARE(w->maximumSize(), QSize(25, 25));
    }
    QCOMPARE(ui.settingButtons[0]->iconSize(), QSize(25, 25));
    QCOMPARE(ui.settingButtons[0]->toolTip(), QString("Settings"));
    QCOMPARE(ui.statusLabels[0]->alignment(), Qt::AlignCenter);
}

void FormTest::extensionsButton_data()
{
    QTest::addColumn<QByteArray>("descriptor");  // empty: no file
    QTest::addColumn<bool>("shown");
    QTest::newRow("no descriptor") << QByteArray() << false;
    // A descriptor that can't be parsed counts as one without the key and must not stop the form
    // from being built.
    QTest::newRow("malformed") << QByteArray("{\"extension_path\": ") << false;
    QTest::newRow("without key") << QByteArray("{\"type\": \"app\"}") << false;
    // Presence of the key decides, not its value: null and an empty string show the button just as
    // a real path does.
    QTest::newRow("null value") << QByteArray("{\"extension_path\": null}") << true;
    QTest::newRow("empty value") << QByteArray("{\"extension_path\": \"\"}") << true;
    QTest::newRow("path") << QByteArray("{\"extension_path\": \"php/ext\"}") << true;
}

void FormTest::extensionsButton()
{
    QFETCH(QByteArray, descriptor);
    QFETCH(bool, shown);
    testsupport::TempRoot root;
    root.writeRegistry({{"1", app("1", "php82", "app", "php", "8.2", "1")}});
    // An empty column means that no file is written, which is a different case from a file without
    // content.
    if (!descriptor.isEmpty())
        root.write("/packages/php82/info.json", descriptor);
    Form f;
    QCOMPARE(f.ui.restartButtons.size(), 1);
    QCOMPARE(f.ui.restartButtons[0]->isHidden(), !shown);
    QCOMPARE(f.ui.restartButtons[0]->isEnabled(), shown);
    QVERIFY(f.ui.logButtons[0]->isHidden());
}

void FormTest::emptyRegistry()
{
    testsupport::TempRoot root;
    // The registry isn't empty, but its one app has the default flag "0" and gets no row. The
    // layout must exist all the same, because later code relies on the pointer.
    root.writeRegistry({{"1", app("1", "apache", "service", "webserver", "2.4", "0")}});
    Form f;
    QCOMPARE(f.ui.appCount, 0);
    QVERIFY(f.ui.formLayout_2);
    QCOMPARE(f.ui.scrollAreaWidgetContents->layout(), f.ui.formLayout_2);
    QCOMPARE(f.ui.formLayout_2->rowCount(), 0);
    QCOMPARE(listSizes(f.ui), QVector<int>(14, 0));
}

void FormTest::rebuild()
{
    testsupport::TempRoot root;
    writeThreeApps(root);
    Form f;
    // Shown on screen, unlike in the other tests, because the checks at the end are about what is
    // really visible.
    f.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    f.ui.textEdit->setPlainText("earlier line");
    // A QPointer turns null when its object is deleted, so these two tell later whether the old
    // widgets were really freed or merely forgotten.
    QPointer<QFrame> oldRow = f.ui.appFrames[0];
    QPointer<QPushButton> oldOption = f.ui.pushButton_18;

    root.writeRegistry({{"5", app("5", "mariadb", "service", "database", "10.11", "1", "MariaDB")}});
    // The three clearing calls come before loadApps(), which fills the lists and the top panel
    // anew; without them old rows and buttons would stay beside the new ones.
    f.ui.clearRows();
    f.ui.clearPanelTop();
    f.ui.clearModel();
    QVERIFY(!f.ui.formLayout_2);
    QVERIFY(!f.ui.pushButton_18);
    // No events have run since the clearing, so the old widgets must have been deleted at once; a
    // deletion put off to the event loop would fail here.
    QVERIFY(oldRow.isNull());
    QVERIFY(oldOption.isNull());
    QCOMPARE(listSizes(f.ui), QVector<int>(14, 0));
    f.ui.loadApps();

    QCOMPARE(f.ui.appCount, 1);
    QCOMPARE(listSizes(f.ui), QVector<int>(14, 1));
    QCOMPARE(f.ui.nameLabels[0]->text(), QString("MariaDB"));
    QCOMPARE(f.ui.formLayout_2->rowCount(), 1);
    QCOMPARE(f.ui.scrollAreaWidgetContents->layout(), f.ui.formLayout_2);
    // No stale row frame left on the page.
    QCOMPARE(f.ui.scrollAreaWidgetContents->findChildren<QFrame *>(QString(), Qt::FindDirectChildrenOnly).size(), 1);
    // The top panel exists once, in the same places, on screen.
    QCOMPARE(f.window.findChildren<QWidget *>("pushButton_18").size(), 1);
    // Six large buttons, three window buttons, the tray button and the logo make 11. A top panel
    // that was built twice would give 22.
    QCOMPARE(f.ui.panel_Top->findChildren<QPushButton *>().size(), 11);
    QCOMPARE(f.ui.pushButton_70->geometry(), QRect(265, 90, 35, 35));
    QCOMPARE(f.ui.pushButton_70->toolTip(), QString("Install Apps"));
    // A child added to a window that is already on screen stays invisible until it is shown, so
    // this fails if the rebuild doesn't show the new panel.
    QVERIFY(f.ui.pushButton_70->isVisible());
    QVERIFY(f.ui.label_5->isVisible());
    // The frame and the log survive.
    QCOMPARE(f.ui.textEdit->toPlainText(), QString("earlier line"));
    QCOMPARE(f.ui.pushButton_7->text(), QString("Support"));
    // The new row comes on screen once the events have run.
    QTRY_VERIFY(f.ui.appFrames[0]->isVisible());
    // isVisible() needs all parents to be visible as well, so it can be asked only after the wait
    // for the row's frame above.
    QVERIFY(f.ui.startButtons[0]->isVisible());
}

// Provides the main function with a QApplication, without which no widget could be made.
QTEST_MAIN(FormTest)
#include "test_form.moc"
