// The main window's Option page and its version pages, one per switchable app group.
#include "testsupport.h"
#include "ui_kestu.h"
#include "cataloguerecord.h"

#include <QFormLayout>
#include <QMainWindow>
#include <QPointer>
#include <QtTest>

using testsupport::app;

namespace {

// Option-page look; "About" has two more line breaks.
const char sheetG[] =
    "QPushButton {\n    background-color: white;    \n    border-width: 2px;\n    border-radius: 0px;\n"
    "    border-color: rgb(1, 87, 155);\n    font: bold 12px;\n\tcolor:rgb(35, 31, 31);\n    padding: 6px;\n}\n"
    "QPushButton:hover {\n    background-color: rgb(1, 87, 155);\n\tcolor:white;\n}\n"
    "QPushButton:pressed {\n    background-color: rgb(21, 101, 192);\n    border-style: inset;\n}";
// The tests compare style sheets as exact strings, so every space, tab and line break in these
// literals counts. Tidying one up breaks its test even though the button would look the same.
const char sheetH[] =
    "QPushButton {\n    background-color: white;    \n    border-width: 2px;\n    border-radius: 0px;\n"
    "    border-color: rgb(1, 87, 155);\n    font: bold 12px;\n\tcolor:rgb(35, 31, 31);\n    padding: 6px;\n}\n"
    "QPushButton:hover {\n    background-color: rgb(1, 87, 155);\n\tcolor:white;\n}\n"
    "QPushButton:pressed {\n    background-color: rgb(21, 101, 192);\n    border-style: inset;\n}\n\n";
// Worn by the version buttons that can be clicked and by "Go Back". Unlike sheetG it has no space
// before the first brace and no pressed rule.
const char sheetJ[] =
    "QPushButton{\n    background-color: white;    \n    border-width: 2px;\n    border-radius: 0px;\n"
    "    border-color: rgb(1, 87, 155);\n    font: bold 12px;\n\tcolor:rgb(35, 31, 31);\n    padding: 6px;\n}\n"
    "QPushButton:hover {\n    background-color: rgb(1, 87, 155);\n\tcolor:white;\n}\n";
// Worn by the disabled button of the default build. versionButtons() picks between this and sheetJ
// from the expected enabled flag, so look and state are checked together.
const char sheetK[] =
    "QPushButton{\n    background-color: white;    \n    border:1px solid rgb(0, 170, 127); \n"
    "       font: bold 12px;\n\tcolor:rgb(35, 31, 31);\n    padding: 6px;\n}\n"
    "QPushButton:hover {\n    background-color: rgb(1, 87, 155);\n\tcolor:white;\n}\n";
// Carried by each version page's scroll area, not by its contents widget, which has a short sheet
// of its own in versionPageFrame().
const char sheetV[] =
    "QScrollBar:vertical {\n\t\tborder: none;\n        background:black;\n        width:3px;\n"
    "        margin: 0px 0px 0px 0px;\n    }\n   QScrollBar::handle:vertical {\n"
    "       background: qlineargradient(x1:0, y1:0, x2:1, y2:0,\n"
    "       stop: 0  rgb(110, 110, 110), stop: 0.5 rgb(110, 110, 110),  stop:1 rgb(110, 110, 110));\n"
    "    min-height: 0px;\n    \n    }\n    QScrollBar::add-line:vertical {\n"
    "        background: qlineargradient(x1:0, y1:0, x2:1, y2:0,\n"
    "        stop: 0  rgb(110, 110, 110), stop: 0.5 rgb(110, 110, 110),  stop:1 rgb(110, 110, 110));\n"
    "        height: px;\n        subcontrol-position: bottom;\n        subcontrol-origin: margin;\n    }\n"
    "    QScrollBar::sub-line:vertical {\n        background: qlineargradient(x1:0, y1:0, x2:1, y2:0,\n"
    "        stop: 0  rgb(255, 255, 255), stop: 0.5 rgb(255, 255, 255),  stop:1 rgb(255, 255, 255));\n"
    "       height: 0px;\n        subcontrol-position: top;\n        subcontrol-origin: margin;\n  }";

// Builds one catalogue record, with the name doubling as full name. Each record says default "1",
// yet versionButtons() expects php74 to be clickable, because its registry flag is "0": the
// default build is taken from the registry.
QJsonObject catalogueEntry(const QString &aid, const QString &name, const QString &type, const QString &group)
{
    // A default-constructed QJsonValue is JSON null, so these three keys are present but hold null
    // rather than an empty string.
    return testsupport::catalogueRecord(aid, name, group,
                                        {{"fullname", name}, {"type", type}, {"default", "1"}, {"description", QJsonValue()},
                                         {"mod", QJsonValue()}, {"quor_php", QJsonValue()}});
}

// A window with its filled-in form. setupUi() already builds the rows and pages from the files on
// disk, so a test must write registry and catalogue before it creates a Form. Declare the TempRoot
// first too, so that it outlives the form.
struct Form {
    QMainWindow window;
    Ui::Kestu ui;
    Form() { ui.setupUi(&window); }
    // Reloads the form after the files have changed: the old rows, panel top and model go first,
    // then loadApps() reads the files again. The rebuild() test makes the same four calls by hand,
    // to look at the state right after clearRows().
    void rebuild()
    {
        ui.clearRows();
        ui.clearPanelTop();
        ui.clearModel();
        ui.loadApps();
    }
};

// php: two of three installed (registry order puts the older build first);
// webserver: one of two; perl: installed but listed once, so not switchable.
QJsonObject twoGroupsRegistry()
{
    // The sixth argument of app() is the default flag and the seventh the full name. QJsonObject
    // keeps its keys sorted, so php74 under "1" comes before php83 under "2".
    return {
        {"1", app("1", "php74", "app", "php", "7.4", "0", "PHP 7.4")},
        {"2", app("2", "php83", "app", "php", "8.3", "1", "PHP 8.3")},
        {"3", app("3", "apache", "service", "webserver", "2.4", "1", "Apache")},
        {"4", app("4", "perl", "app", "perl", "5.36", "1", "Perl")},
    };
}

// The catalogue decides which groups can be switched: php is listed three times and webserver
// twice, so both get a page, while perl with one entry gets none. The registry is a parameter so
// that versionButtons() can change flags under the same catalogue.
void writeTwoGroups(const testsupport::TempRoot &root, const QJsonObject &registry = twoGroupsRegistry())
{
    root.writeRegistry(registry);
    root.writeCatalogue({
        {"1", catalogueEntry("1", "php74", "app", "php")},
        {"2", catalogueEntry("2", "php83", "app", "php")},
        {"5", catalogueEntry("5", "php82", "app", "php")},
        {"3", catalogueEntry("3", "apache", "service", "webserver")},
        {"6", catalogueEntry("6", "nginx", "service", "webserver")},
        {"4", catalogueEntry("4", "perl", "app", "perl")},
    });
}

// Only non-switchable groups: nothing is listed twice in the catalogue.
void writeNoGroups(const testsupport::TempRoot &root)
{
    // Both apps are installed and flagged as default, which shows that being installed does not
    // make a group switchable.
    root.writeRegistry({
        {"3", app("3", "apache", "service", "webserver", "2.4", "1", "Apache")},
        {"4", app("4", "perl", "app", "perl", "5.36", "1", "Perl")},
    });
    root.writeCatalogue({
        {"3", catalogueEntry("3", "apache", "service", "webserver")},
        {"4", catalogueEntry("4", "perl", "app", "perl")},
    });
}

// Returns the raw button texts, so an ampersand that is escaped for display appears doubled here.
QStringList texts(const QVector<QPushButton *> &buttons)
{
    QStringList out;
    for (QPushButton *b : buttons)
        out << b->text();
    return out;
}

// Copies into a QStringList so that both sides of a QCOMPARE have the same type.
QStringList toList(const QVector<QString> &v) { return QStringList(v.begin(), v.end()); }

// Turns the member name from the data table into the button of this particular form. The map is
// built on each call because the pointers belong to one form and change when it is rebuilt. An
// unknown name gives a null pointer, which optionButtons() checks before using it.
QPushButton *optionButton(const Ui_Kestu &ui, const QString &member)
{
    const QMap<QString, QPushButton *> byName{
        {"installAppsButton", ui.installAppsButton}, {"settingsButton", ui.settingsButton},
        {"sandboxButton", ui.sandboxButton},         {"docsButton", ui.docsButton},
        {"aboutButton", ui.aboutButton},             {"creditsButton", ui.creditsButton},
        {"testimonialButton", ui.testimonialButton},
    };
    return byName.value(member);
}

// Every per-group list, sized, so one comparison checks them all.
QVector<int> groupListSizes(const Ui_Kestu &ui)
{
    // Nine lists, so callers compare with nine equal numbers: QVector<int>(9, 2) for two groups,
    // QVector<int>(9, 0) for none. A list added here needs the 9 in those comparisons raised as
    // well.
    return {ui.changeVersionButtons.size(), ui.versionPages.size(),   ui.versionPageContents.size(),
            ui.versionPageLayouts.size(),   ui.versionButtons.size(), ui.goBackButtons.size(),
            ui.versionNames.size(),         ui.versionGroupTypes.size(), ui.versionFullNames.size()};
}

// Counts only scroll areas directly on the panel: the apps list, the Option page and one page per
// group. A page left over from an earlier load would push the number up.
int pagesOnPanel(const Ui_Kestu &ui)
{
    return ui.panel_Kestu->findChildren<QScrollArea *>(QString(), Qt::FindDirectChildrenOnly).size();
}

// Checks that the apps list is the one page not hidden. A failing QVERIFY returns from this helper
// only; the test is marked as failed but its caller carries on.
void verifyStartingPage(const Ui_Kestu &ui)
{
    // isHidden() reports the widget's own hide state and so works before the window is shown, when
    // isVisible() would be false for every page.
    QVERIFY(!ui.scrollArea->isHidden());
    QVERIFY(ui.scrollArea_3->isHidden());
    for (QScrollArea *page : ui.versionPages)
        QVERIFY(page->isHidden());
}

}  // namespace

// Each test writes its own registry and catalogue into a fresh TempRoot, builds a Form from them
// and inspects the public members of the form, so the tests share no state. QtTest runs the
// private slots as tests and feeds a test from the slot of the same name ending in _data.
class PagesTest : public QObject
{
    Q_OBJECT
private slots:
    void optionLayout();
    void optionButtons_data();
    void optionButtons();
    void changeVersionButtons();
    void groupTitles_data();
    void groupTitles();
    void versionPageFrame();
    void versionButtons_data();
    void versionButtons();
    void incompleteEntries();
    void placement();
    void noSwitchableGroup();
    void rebuild();
};

void PagesTest::optionLayout()
{
    // The order matters: the root must exist before the files are written, and the files before
    // the form reads them.
    testsupport::TempRoot root;
    writeTwoGroups(root);
    Form f;
    QFormLayout *layout = f.ui.formLayout_3;
    QVERIFY(layout);
    QCOMPARE(f.ui.scrollAreaWidgetContents_3->layout(), layout);
    QCOMPARE(layout->objectName(), QString("formLayout_3"));
    QCOMPARE(layout->fieldGrowthPolicy(), QFormLayout::AllNonFixedFieldsGrow);
    QCOMPARE(layout->horizontalSpacing(), 0);
    QCOMPARE(layout->verticalSpacing(), 5);
    QCOMPARE(layout->contentsMargins(), QMargins(0, 22, 0, 4));
    // Seven fixed buttons plus one "Change ... Version" button for each of the two groups.
    QCOMPARE(layout->rowCount(), 9);
    // Nothing but the buttons, each alone in its row.
    QCOMPARE(f.ui.scrollAreaWidgetContents_3->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly).size(), 9);
    // The buttons sit in the label column, which is why the other tests look them up with
    // LabelRole. An item in the field column would share a row with one of them.
    for (int r = 0; r < layout->rowCount(); ++r)
        QVERIFY(!layout->itemAt(r, QFormLayout::FieldRole));
}

void PagesTest::optionButtons_data()
{
    QTest::addColumn<bool>("withGroups");
    QTest::addColumn<QString>("member");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("styleSheet");
    QTest::addColumn<bool>("flat");
    // One entry per fixed button, with its row when there is no switchable group; the loops below
    // work out the row for the other case.
    const struct {
        const char *member;
        int rowWithout;  // with no switchable group
        const char *text;
        const char *sheet;
        bool flat;
    } buttons[] = {
        {"installAppsButton", 0, "Install Apps", sheetG, true},
        {"settingsButton", 1, "Settings", sheetG, true},
        {"sandboxButton", 2, "WordPress Sandbox", sheetG, false},
        {"docsButton", 3, "Docs/Tutorials", sheetG, false},
        {"aboutButton", 4, "About", sheetH, false},
        {"creditsButton", 5, "Credits", sheetG, false},
        {"testimonialButton", 6, "Write Testimonial", sheetG, false},
    };
    // Seven buttons in two settings make fourteen data rows.
    for (bool withGroups : {true, false}) {
        // For example, docsButton goes from row 3 to row 5 when there are two groups, while
        // installAppsButton stays in row 0.
        for (const auto &b : buttons) {
            // Two groups push every button below "Install Apps" down by two rows.
            const int row = b.rowWithout + (withGroups && b.rowWithout > 0 ? 2 : 0);
            // The C strings are wrapped in QString because the streamed types must match the
            // column types declared above.
            QTest::addRow("%s/%s", withGroups ? "two groups" : "no group", b.member)
                << withGroups << QString(b.member) << row << QString(b.text) << QString(b.sheet) << b.flat;
        }
    }
}

void PagesTest::optionButtons()
{
    QFETCH(bool, withGroups);
    QFETCH(QString, member);
    QFETCH(int, row);
    QFETCH(QString, text);
    QFETCH(QString, styleSheet);
    QFETCH(bool, flat);
    testsupport::TempRoot root;
    // Has to run before the form is built, since the form reads these files in its constructor.
    withGroups ? writeTwoGroups(root) : writeNoGroups(root);
    Form f;
    QPushButton *b = optionButton(f.ui, member);
    // Stops here if the table names a button that optionButton() does not know, or one the form
    // did not create.
    QVERIFY(b);
    QCOMPARE(b->parentWidget(), f.ui.scrollAreaWidgetContents_3);
    QCOMPARE(f.ui.formLayout_3->itemAt(row, QFormLayout::LabelRole)->widget(), b);
    QCOMPARE(b->text(), text);
    QCOMPARE(b->styleSheet(), styleSheet);
    QCOMPARE(b->isFlat(), flat);
    // Equal minimum and maximum sizes fix the button at 180 by 30, whatever room the layout has.
    QCOMPARE(b->minimumSize(), QSize(180, 30));
    QCOMPARE(b->maximumSize(), QSize(180, 30));
    QVERIFY(b->icon().isNull());
    QVERIFY(b->toolTip().isEmpty());
    QVERIFY(b->isEnabled());
}

void PagesTest::changeVersionButtons()
{
    testsupport::TempRoot root;
    writeTwoGroups(root);
    Form f;
    // Groups come in name order. Here that agrees with the registry keys, but rebuild() has php
    // under "2" and mysql under "7" and still expects mysql first.
    QCOMPARE(f.ui.groupNames, (QVector<QString>{"php", "webserver"}));
    QCOMPARE(texts(f.ui.changeVersionButtons), (QStringList{"Change PHP Version", "Change Webserver Version"}));
    for (int j = 0; j < 2; ++j) {
        QPushButton *b = f.ui.changeVersionButtons[j];
        // Row 0 is "Install Apps", so the button of group j is in row 1 + j.
        QCOMPARE(f.ui.formLayout_3->itemAt(1 + j, QFormLayout::LabelRole)->widget(), b);
        QCOMPARE(b->parentWidget(), f.ui.scrollAreaWidgetContents_3);
        QCOMPARE(b->styleSheet(), QString(sheetG));
        QVERIFY(!b->isFlat());
        QCOMPARE(b->minimumSize(), QSize(180, 30));
        QCOMPARE(b->maximumSize(), QSize(180, 30));
        QVERIFY(b->icon().isNull());
        QVERIFY(b->toolTip().isEmpty());
    }
}

// The first three rows cover names with a spelling of their own, such as MySQL. Other names get a
// capital first letter and the rest in lower case.
void PagesTest::groupTitles_data()
{
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("changeText");
    QTest::addColumn<QString>("installMoreText");
    QTest::newRow("php") << "php" << "Change PHP Version" << "Install more PHP";
    QTest::newRow("mysql") << "mysql" << "Change MySQL Version" << "Install more MySQL";
    QTest::newRow("mongodb") << "mongodb" << "Change MongoDB Version" << "Install more MongoDB";
    // "dataBASE" becomes "Database": the tail is lowered as well, not just the first letter
    // raised.
    QTest::newRow("mixed case") << "dataBASE" << "Change Database Version" << "Install more Database";
    // An ampersand in a name is shown, not taken as a shortcut marker.
    QTest::newRow("ampersand") << "r&d" << "Change R&&d Version" << "Install more R&&d";
}

void PagesTest::groupTitles()
{
    QFETCH(QString, group);
    QFETCH(QString, changeText);
    QFETCH(QString, installMoreText);
    testsupport::TempRoot root;
    // One build installed and two in the catalogue is the smallest setup that gives both texts:
    // two entries make the group switchable, and a single installed build brings up the
    // install-more button.
    root.writeRegistry({{"1", app("1", "one", "service", group, "1.0", "1", "One")}});
    root.writeCatalogue({{"1", catalogueEntry("1", "one", "service", group)},
                         {"2", catalogueEntry("2", "two", "service", group)}});
    Form f;
    QCOMPARE(texts(f.ui.changeVersionButtons), QStringList{changeText});
    // value(0) gives an empty list when no group was built, so the comparison fails with a message
    // instead of reading past the end.
    QCOMPARE(texts(f.ui.versionButtons.value(0)), (QStringList{"One", installMoreText}));
}

void PagesTest::versionPageFrame()
{
    testsupport::TempRoot root;
    writeTwoGroups(root);
    Form f;
    const Ui_Kestu &ui = f.ui;
    // Settles that each list has two entries before the loop indexes them with j.
    QCOMPARE(groupListSizes(ui), QVector<int>(9, 2));
    QCOMPARE(pagesOnPanel(ui), 4);  // apps list, Option page, two version pages
    for (int j = 0; j < 2; ++j) {
        QScrollArea *page = ui.versionPages[j];
        QCOMPARE(page->parentWidget(), ui.panel_Kestu);
        QCOMPARE(page->geometry(), QRect(3, 0, 309, 250));
        // With equal minimum and maximum sizes the page cannot be stretched; longer contents
        // scroll vertically instead.
        QCOMPARE(page->minimumSize(), QSize(309, 250));
        QCOMPARE(page->maximumSize(), QSize(309, 250));
        QCOMPARE(page->styleSheet(), QString(sheetV));
        QCOMPARE(page->frameShape(), QFrame::Panel);
        QCOMPARE(page->lineWidth(), 0);
        QCOMPARE(page->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
        QCOMPARE(page->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QVERIFY(page->widgetResizable());

        QWidget *contents = ui.versionPageContents[j];
        // Both pointers must name the same widget: the scroll area shows what was set on it, and
        // the layout checked below belongs to that widget.
        QCOMPARE(page->widget(), contents);
        QCOMPARE(contents->styleSheet(), QString("background-color: rgb(230, 230, 230);\nborder:none;"));

        QFormLayout *layout = ui.versionPageLayouts[j];
        QCOMPARE(contents->layout(), layout);
        QCOMPARE(layout->labelAlignment(), Qt::AlignCenter);
        QCOMPARE(layout->formAlignment(), Qt::AlignHCenter | Qt::AlignVCenter);
        QCOMPARE(layout->horizontalSpacing(), 0);
        QCOMPARE(layout->verticalSpacing(), 4);
        QCOMPARE(layout->contentsMargins(), QMargins(30, 10, 30, 10));

        // "Go Back" right after the last version button.
        QPushButton *back = ui.goBackButtons[j];
        QCOMPARE(back->parentWidget(), contents);
        QCOMPARE(back->text(), QString("Go Back"));
        QCOMPARE(back->styleSheet(), QString(sheetJ));
        QVERIFY(back->isEnabled());
        QCOMPARE(back->minimumSize(), QSize(180, 30));
        QCOMPARE(back->maximumSize(), QSize(180, 30));
        // versionCounts includes the install-more entry. php has two installed builds and
        // webserver has one plus install-more, so both count 2 and have three rows with "Go Back".
        QCOMPARE(layout->rowCount(), ui.versionCounts[j] + 1);
        // Rows start at 0, so the count is also the index of the row after the last version
        // button.
        QCOMPARE(layout->itemAt(ui.versionCounts[j], QFormLayout::LabelRole)->widget(), back);
    }
    verifyStartingPage(ui);
}

// Column j is the page index, 0 for php and 1 for webserver. The four lists and the enabled flags
// run in parallel, one entry per button from top to bottom.
void PagesTest::versionButtons_data()
{
    QTest::addColumn<QJsonObject>("registry");
    QTest::addColumn<int>("j");
    QTest::addColumn<QStringList>("buttonTexts");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("fullNames");
    QTest::addColumn<QStringList>("groupTypes");
    QTest::addColumn<QList<bool>>("enabled");
    // Names descending, whatever the registry order; the default build is disabled.
    QTest::newRow("php: two installed") << twoGroupsRegistry() << 0 << QStringList{"PHP 8.3", "PHP 7.4"} << QStringList{"php83", "php74"}
                                        << QStringList{"PHP 8.3", "PHP 7.4"} << QStringList{"php", "php"}
                                        << QList<bool>{false, true};
    // One installed: its button, then the install-more entry with empty name and full name.
    QTest::newRow("webserver: one installed")
        << twoGroupsRegistry() << 1 << QStringList{"Apache", "Install more Webserver"} << QStringList{"apache", ""}
        << QStringList{"Apache", ""} << QStringList{"webserver", "webserver"} << QList<bool>{false, true};
    // Both builds flagged: only the first in key order is the default, as for the
    // configuration and the jobs; the other stays a version to switch to.
    QJsonObject bothFlagged = twoGroupsRegistry();
    // Now php74 under "1" and php83 under "2" both carry the flag. php74 comes first and is the
    // disabled one, though it stands second on the page, hence enabled = {true, false}.
    bothFlagged["1"] = app("1", "php74", "app", "php", "7.4", "1", "PHP 7.4");
    QTest::newRow("php: two flagged, first in key order")
        << bothFlagged << 0 << QStringList{"PHP 8.3", "PHP 7.4"} << QStringList{"php83", "php74"}
        << QStringList{"PHP 8.3", "PHP 7.4"} << QStringList{"php", "php"} << QList<bool>{true, false};
}

void PagesTest::versionButtons()
{
    QFETCH(QJsonObject, registry);
    QFETCH(int, j);
    QFETCH(QStringList, buttonTexts);
    QFETCH(QStringList, names);
    QFETCH(QStringList, fullNames);
    QFETCH(QStringList, groupTypes);
    QFETCH(QList<bool>, enabled);
    testsupport::TempRoot root;
    writeTwoGroups(root, registry);
    Form f;
    const Ui_Kestu &ui = f.ui;
    // The sizes are compared before the loop, and a failing QCOMPARE ends the test, so index k
    // stays inside each list.
    const int count = ui.versionCounts[j];
    QCOMPARE(count, buttonTexts.size());
    QCOMPARE(ui.versionButtons[j].size(), count);
    QCOMPARE(texts(ui.versionButtons[j]), buttonTexts);
    // Entry k of the names, full names and group types describes button k, so all of them must
    // follow the order on the page.
    QCOMPARE(toList(ui.versionNames[j]), names);
    QCOMPARE(toList(ui.versionFullNames[j]), fullNames);
    QCOMPARE(toList(ui.versionGroupTypes[j]), groupTypes);
    for (int k = 0; k < count; ++k) {
        QPushButton *b = ui.versionButtons[j][k];
        QCOMPARE(b->parentWidget(), ui.versionPageContents[j]);
        QCOMPARE(ui.versionPageLayouts[j]->itemAt(k, QFormLayout::LabelRole)->widget(), b);
        // The default build is already in use, so its button is disabled and wears sheetK.
        QCOMPARE(b->isEnabled(), enabled[k]);
        QCOMPARE(b->styleSheet(), QString(enabled[k] ? sheetJ : sheetK));
        QCOMPARE(b->minimumSize(), QSize(180, 30));
        QCOMPARE(b->maximumSize(), QSize(180, 30));
    }
}

void PagesTest::incompleteEntries()
{
    // Three installed builds, none the default; one lacks its full name, one has an "&" in it.
    testsupport::TempRoot root;
    QJsonObject bare = app("3", "php80", "app", "php", "8.0", "0");
    // Removes the key itself, so the entry has no "fullname" at all rather than an empty one.
    bare.remove("fullname");
    root.writeRegistry({
        {"1", app("1", "php74", "app", "php", "7.4", "0", "PHP 7.4 R&D")},
        {"2", app("2", "php82", "app", "php", "8.2", "0", "PHP 8.2")},
        {"3", bare},
    });
    // php80 is missing from the catalogue. The two other entries make php switchable, and the page
    // still lists every installed build.
    root.writeCatalogue({{"1", catalogueEntry("1", "php74", "app", "php")},
                         {"2", catalogueEntry("2", "php82", "app", "php")}});
    Form f;
    const Ui_Kestu &ui = f.ui;
    // Three builds and no install-more entry, which is expected only where a single build is
    // installed.
    QCOMPARE(ui.versionCounts, QVector<int>{3});
    // An installed build without a display name is still a version, shown by its folder name.
    QCOMPARE(texts(ui.versionButtons[0]), (QStringList{"PHP 8.2", "php80", "PHP 7.4 R&&D"}));
    // php80 has an empty full name just as an install-more entry does, so this separate flag has
    // to tell them apart.
    QCOMPARE(ui.versionInstallMore[0], (QVector<bool>{false, false, false}));
    QCOMPARE(toList(ui.versionNames[0]), (QStringList{"php82", "php80", "php74"}));
    // The stored full name keeps its single ampersand; only the text on the button is doubled.
    QCOMPARE(toList(ui.versionFullNames[0]), (QStringList{"PHP 8.2", "", "PHP 7.4 R&D"}));
    // No build is flagged as default, so none is held back as the current one.
    for (QPushButton *b : ui.versionButtons[0])
        QVERIFY(b->isEnabled());
    QCOMPARE(ui.versionPageLayouts[0]->itemAt(3, QFormLayout::LabelRole)->widget(), ui.goBackButtons[0]);
}

void PagesTest::placement()
{
    testsupport::TempRoot root;
    writeTwoGroups(root);
    Form f;
    f.window.resize(315, 500);
    f.window.show();
    // Visibility and final geometry mean something only once the window is really on screen.
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    QVERIFY(f.ui.scrollArea->isVisible());
    QVERIFY(!f.ui.scrollArea_3->isVisible());
    for (QScrollArea *page : f.ui.versionPages)
        QVERIFY(!page->isVisible());

    // Option page: a column from the top margin down, 5 px apart.
    f.ui.scrollArea->hide();
    f.ui.scrollArea_3->show();
    QTRY_VERIFY(f.ui.installAppsButton->isVisible());
    // Makes the layout place its widgets now instead of when its pending layout event is handled;
    // otherwise the positions read next could be old.
    f.ui.formLayout_3->activate();
    // The top margin is 22 and each row takes 30 + 5 = 35 px, so row 1 starts at 57 and row 8, the
    // last, at 302.
    QCOMPARE(f.ui.installAppsButton->geometry(), QRect(0, 22, 180, 30));
    QCOMPARE(f.ui.changeVersionButtons[0]->geometry(), QRect(0, 57, 180, 30));
    QCOMPARE(f.ui.testimonialButton->geometry(), QRect(0, 22 + 8 * 35, 180, 30));

    // Version page: buttons centred, 4 px apart.
    f.ui.scrollArea_3->hide();
    f.ui.versionPages[0]->show();
    QTRY_VERIFY(f.ui.goBackButtons[0]->isVisible());
    f.ui.versionPageLayouts[0]->activate();
    QWidget *contents = f.ui.versionPageContents[0];
    QPushButton *first = f.ui.versionButtons[0][0];
    QCOMPARE(first->size(), QSize(180, 30));
    // Compares the gap on the left with the gap on the right. QRect::right() is x + width - 1,
    // hence the extra 1. One pixel of difference is allowed because an odd remainder cannot be
    // halved.
    QVERIFY(qAbs(first->x() - (contents->width() - first->geometry().right() - 1)) <= 1);
    // Each step is 30 px of button plus 4 px of spacing, so "Go Back", two rows down, is 68 px
    // lower.
    QCOMPARE(f.ui.versionButtons[0][1]->y(), first->y() + 34);
    QCOMPARE(f.ui.goBackButtons[0]->y(), first->y() + 68);
    QCOMPARE(f.ui.goBackButtons[0]->x(), first->x());
}

void PagesTest::noSwitchableGroup()
{
    testsupport::TempRoot root;
    writeNoGroups(root);
    Form f;
    QCOMPARE(f.ui.groupCount, 0);
    QCOMPARE(groupListSizes(f.ui), QVector<int>(9, 0));
    QCOMPARE(pagesOnPanel(f.ui), 2);
    // Only the seven fixed buttons remain.
    QCOMPARE(f.ui.formLayout_3->rowCount(), 7);
    verifyStartingPage(f.ui);

    // No catalogue at all: the same.
    QFile::remove(root.file("/kestu/json/kestu_apps.json"));
    // A second load in the same form also shows that the rows are replaced: rows left from the
    // first load would make the count more than 7.
    f.rebuild();
    QCOMPARE(groupListSizes(f.ui), QVector<int>(9, 0));
    QCOMPARE(pagesOnPanel(f.ui), 2);
    QCOMPARE(f.ui.formLayout_3->rowCount(), 7);
    // With no group buttons in between, "Settings" follows directly after "Install Apps".
    QCOMPARE(f.ui.formLayout_3->itemAt(1, QFormLayout::LabelRole)->widget(), f.ui.settingsButton);
}

void PagesTest::rebuild()
{
    testsupport::TempRoot root;
    writeTwoGroups(root);
    Form f;
    f.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    // Leave a version page open.
    f.ui.scrollArea->hide();
    f.ui.versionPages[1]->show();
    // A QPointer turns null when its object is destroyed, so these three can tell real deletion
    // from widgets that are merely hidden or detached.
    QPointer<QScrollArea> oldPage = f.ui.versionPages[0];
    QPointer<QPushButton> oldChange = f.ui.changeVersionButtons[0];
    QPointer<QPushButton> oldSettings = f.ui.settingsButton;

    // New registry: three database builds, php down to one, no web server.
    root.writeRegistry({
        {"2", app("2", "php83", "app", "php", "8.3", "1", "PHP 8.3")},
        {"7", app("7", "mysql57", "service", "mysql", "5.7", "0", "MySQL 5.7")},
        {"8", app("8", "mysql84", "service", "mysql", "8.4", "0", "MySQL 8.4")},
        {"9", app("9", "mysql80", "service", "mysql", "8.0", "1", "MySQL 8.0")},
    });
    // mysql and php are listed twice each and so are switchable. mysql80 is installed but not
    // listed, and webserver is gone from both files.
    root.writeCatalogue({
        {"2", catalogueEntry("2", "php83", "app", "php")},
        {"5", catalogueEntry("5", "php82", "app", "php")},
        {"7", catalogueEntry("7", "mysql57", "service", "mysql")},
        {"8", catalogueEntry("8", "mysql84", "service", "mysql")},
    });
    // The old widgets must be gone as soon as this returns; no event loop runs before the checks,
    // so a delayed deletion would not pass.
    f.ui.clearRows();
    QVERIFY(oldPage.isNull());
    QVERIFY(oldChange.isNull());
    QVERIFY(oldSettings.isNull());
    // The layout pointer is reset as well, so nothing can reach the deleted layout through it.
    QVERIFY(!f.ui.formLayout_3);
    QCOMPARE(groupListSizes(f.ui), QVector<int>(9, 0));
    f.ui.clearPanelTop();
    f.ui.clearModel();
    f.ui.loadApps();

    const Ui_Kestu &ui = f.ui;
    QCOMPARE(groupListSizes(ui), QVector<int>(9, 2));
    QCOMPARE(pagesOnPanel(ui), 4);
    // The page indexes have moved: mysql is now 0 and php 1, whereas php was 0 before.
    QCOMPARE(texts(ui.changeVersionButtons), (QStringList{"Change MySQL Version", "Change PHP Version"}));
    QCOMPARE(ui.formLayout_3->rowCount(), 9);
    // Counts the real child widgets, so an old button that left the layout but stayed on the page
    // would show up here.
    QCOMPARE(ui.scrollAreaWidgetContents_3->findChildren<QPushButton *>(QString(), Qt::FindDirectChildrenOnly).size(), 9);
    // Row 0 is "Install Apps" and rows 1 and 2 are the two groups.
    QCOMPARE(ui.formLayout_3->itemAt(3, QFormLayout::LabelRole)->widget(), ui.settingsButton);
    QCOMPARE(ui.settingsButton->text(), QString("Settings"));

    // By name, descending: mysql84, mysql80, mysql57. The registry keys give 5.7, 8.4, 8.0, and
    // the default build, 8.0, ends up in the middle.
    QCOMPARE(texts(ui.versionButtons[0]), (QStringList{"MySQL 8.4", "MySQL 8.0", "MySQL 5.7"}));
    QCOMPARE(ui.versionButtons[0][0]->isEnabled(), true);
    QCOMPARE(ui.versionButtons[0][1]->isEnabled(), false);
    QCOMPARE(ui.versionButtons[0][2]->isEnabled(), true);
    QCOMPARE(ui.versionPageLayouts[0]->itemAt(3, QFormLayout::LabelRole)->widget(), ui.goBackButtons[0]);
    // php is down to one installed build, so the install-more entry, with its empty name, takes
    // the second place.
    QCOMPARE(texts(ui.versionButtons[1]), (QStringList{"PHP 8.3", "Install more PHP"}));
    QCOMPARE(toList(ui.versionNames[1]), (QStringList{"php83", ""}));

    // Back on the apps list, whatever was open; the new Option page comes on screen when shown.
    verifyStartingPage(ui);
    // The window is on screen in this test, so real visibility can be checked too. The list was
    // hidden before the reload and must have been shown again.
    QVERIFY(ui.scrollArea->isVisible());
    ui.scrollArea->hide();
    ui.scrollArea_3->show();
    QTRY_VERIFY(ui.changeVersionButtons[1]->isVisible());
    QVERIFY(ui.testimonialButton->isVisible());
}

// Supplies main() with the application object that widgets need. The moc file has to be included
// below because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(PagesTest)
#include "test_pages.moc"
