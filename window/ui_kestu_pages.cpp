/*
 * Turns the finished data model into the option page and the version pages, and leaves the apps
 * list as the visible page. createScrollArea3 fills the contents widget of the option page, with
 * one change-version button per switchable group. createVersionScrollAreas works in two passes,
 * first the empty pages and then their buttons, and records what each button stands for in nested
 * lists addressed by group j and row k. Both functions append to their lists but address them from
 * 0, so those lists must be empty when a build starts.
 */
#include "ui_kestu.h"

#include "common/jsonfile.h"
#include "kestu.h"
#include "widgets/plaintext.h"

#include <QCoreApplication>
#include <QTextDocument>

// The Option page (a column of large buttons) and one version page per switchable group.
// Entry j of every per-group list is group j of the data model.

namespace {

// Option-page buttons and change-version buttons.
const char sheetOption[] =
    "QPushButton {\n"
    "    background-color: white;    \n"
    "    border-width: 2px;\n"
    "    border-radius: 0px;\n"
    "    border-color: rgb(1, 87, 155);\n"
    "    font: bold 12px;\n"
    "\tcolor:rgb(35, 31, 31);\n"
    "    padding: 6px;\n"
    "}\n"
    "QPushButton:hover {\n"
    "    background-color: rgb(1, 87, 155);\n"
    "\tcolor:white;\n"
    "}\n"
    "QPushButton:pressed {\n"
    "    background-color: rgb(21, 101, 192);\n"
    "    border-style: inset;\n"
    "}";

// "About": the same look with two trailing line breaks.
QString sheetAbout() { return QLatin1String(sheetOption) + QStringLiteral("\n\n"); }

// Version buttons other than the default one, the install-more entry, "Go Back".
const char sheetVersion[] =
    "QPushButton{\n"
    "    background-color: white;    \n"
    "    border-width: 2px;\n"
    "    border-radius: 0px;\n"
    "    border-color: rgb(1, 87, 155);\n"
    "    font: bold 12px;\n"
    "\tcolor:rgb(35, 31, 31);\n"
    "    padding: 6px;\n"
    "}\n"
    "QPushButton:hover {\n"
    "    background-color: rgb(1, 87, 155);\n"
    "\tcolor:white;\n"
    "}\n";

// The group's default version: green border.
const char sheetDefaultVersion[] =
    "QPushButton{\n"
    "    background-color: white;    \n"
    "    border:1px solid rgb(0, 170, 127); \n"
    "       font: bold 12px;\n"
    "\tcolor:rgb(35, 31, 31);\n"
    "    padding: 6px;\n"
    "}\n"
    "QPushButton:hover {\n"
    "    background-color: rgb(1, 87, 155);\n"
    "\tcolor:white;\n"
    "}\n";

// The version page's scroll area.
const char sheetVersionPage[] =
    "QScrollBar:vertical {\n"
    "\t\tborder: none;\n"
    "        background:black;\n"
    "        width:3px;\n"
    "        margin: 0px 0px 0px 0px;\n"
    "    }\n"
    "   QScrollBar::handle:vertical {\n"
    "       background: qlineargradient(x1:0, y1:0, x2:1, y2:0,\n"
    "       stop: 0  rgb(110, 110, 110), stop: 0.5 rgb(110, 110, 110),  stop:1 rgb(110, 110, 110));\n"
    "    min-height: 0px;\n"
    "    \n"
    "    }\n"
    "    QScrollBar::add-line:vertical {\n"
    "        background: qlineargradient(x1:0, y1:0, x2:1, y2:0,\n"
    "        stop: 0  rgb(110, 110, 110), stop: 0.5 rgb(110, 110, 110),  stop:1 rgb(110, 110, 110));\n"
    "        height: px;\n"
    "        subcontrol-position: bottom;\n"
    "        subcontrol-origin: margin;\n"
    "    }\n"
    "    QScrollBar::sub-line:vertical {\n"
    "        background: qlineargradient(x1:0, y1:0, x2:1, y2:0,\n"
    "        stop: 0  rgb(255, 255, 255), stop: 0.5 rgb(255, 255, 255),  stop:1 rgb(255, 255, 255));\n"
    "       height: 0px;\n"
    "        subcontrol-position: top;\n"
    "        subcontrol-origin: margin;\n"
    "  }";

QString tr(const char *text) { return QCoreApplication::translate("Kestu", text); }

// Minimum and maximum are equal, so no layout can stretch or squeeze the button. Raising the
// minimum also resizes the new widget at once, so width() is already 180 before any layout has
// run, and fitVersionText depends on that. The parent owns the button.
QPushButton *largeButton(QWidget *parent, const QString &text, const QString &styleSheet, bool flat)
{
    auto *b = new QPushButton(parent);
    b->setMinimumSize(180, 30);
    b->setMaximumSize(180, 30);
    b->setText(text);
    b->setStyleSheet(styleSheet);
    b->setFlat(flat);
    return b;
}

// A version's name too long for its button (the default one's border takes room too) is
// cut with an ellipsis; the tooltip then holds the whole name.
void fitVersionText(QPushButton *b, const QString &text) { kestu::showCutName(b, text, b->width()); }

}  // namespace

void Ui_Kestu::createScrollArea3()
{
    // Passing the widget installs the layout on it. A widget holds one layout, so
    // scrollAreaWidgetContents_3 must not have one yet.
    formLayout_3 = new QFormLayout(scrollAreaWidgetContents_3);
    formLayout_3->setObjectName(QStringLiteral("formLayout_3"));
    formLayout_3->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    formLayout_3->setHorizontalSpacing(0);
    formLayout_3->setVerticalSpacing(5);
    formLayout_3->setContentsMargins(0, 22, 0, 4);

    QWidget *page = scrollAreaWidgetContents_3;
    const QString sheet = QLatin1String(sheetOption);
    installAppsButton = largeButton(page, tr("Install Apps"), sheet, true);
    settingsButton = largeButton(page, tr("Settings"), sheet, true);
    sandboxButton = largeButton(page, tr("WordPress Sandbox"), sheet, false);
    docsButton = largeButton(page, tr("Docs/Tutorials"), sheet, false);
    aboutButton = largeButton(page, tr("About"), sheetAbout(), false);
    creditsButton = largeButton(page, tr("Credits"), sheet, false);
    testimonialButton = largeButton(page, tr("Write Testimonial"), sheet, false);
    for (int j = 0; j < groupCount; ++j) {
        const QString text = QStringLiteral("Change ") + Kestu::firstCharCapital(groupNames.value(j))
                             + QStringLiteral(" Version");
        changeVersionButtons.append(largeButton(page, kestu::plainButtonText(text), sheet, false));
    }

    // The change-version buttons sit between "Install Apps" and "Settings".
    formLayout_3->setWidget(0, QFormLayout::LabelRole, installAppsButton);
    for (int j = 0; j < changeVersionButtons.size(); ++j)
        formLayout_3->setWidget(1 + j, QFormLayout::LabelRole, changeVersionButtons[j]);
    // The first row after the change-version buttons. With two groups those take rows 1 and 2,
    // below is 3, and the rest fill rows 3 to 8; with no groups, "Settings" follows directly in
    // row 1.
    const int below = changeVersionButtons.size() + 1;
    QPushButton *const rest[] = {settingsButton, sandboxButton, docsButton, aboutButton, creditsButton,
                                 testimonialButton};
    // The bound must equal the length of rest; a button added there without raising it would get
    // no row.
    for (int r = 0; r < 6; ++r)
        formLayout_3->setWidget(below + r, QFormLayout::LabelRole, rest[r]);
}

void Ui_Kestu::createVersionScrollAreas()
{
    // All pages share one geometry in the panel and so lie on top of each other, which is why only
    // one should be visible at a time.
    for (int j = 0; j < groupCount; ++j) {
        auto *page = new QScrollArea(panel_Kestu);
        page->setGeometry(3, 0, 309, 250);
        page->setMinimumSize(309, 250);
        page->setMaximumSize(309, 250);
        page->setStyleSheet(QLatin1String(sheetVersionPage));
        page->setFrameShape(QFrame::Panel);
        page->setLineWidth(0);
        page->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        page->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        page->setWidgetResizable(true);

        // Created without a parent: the page takes ownership through setWidget in the second pass.
        // The size set here is only a starting size, since the page is widget-resizable.
        auto *contents = new QWidget();
        contents->setGeometry(0, 0, 309, 288);
        // A sheet without a selector also reaches child widgets; the buttons keep their look
        // because their own sheets take precedence.
        contents->setStyleSheet(QStringLiteral("background-color: rgb(230, 230, 230);\nborder:none;"));
        versionPageContents.append(contents);

        auto *layout = new QFormLayout(contents);
        layout->setLabelAlignment(Qt::AlignCenter);
        layout->setFormAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
        layout->setHorizontalSpacing(0);
        layout->setVerticalSpacing(4);
        // Rows are 30 high with 4 between them, so six rows need 10 + 6 * 30 + 5 * 4 + 10 = 220
        // and fit the page height of 250, while seven need 254 and bring up the scroll bar.
        layout->setContentsMargins(30, 10, 30, 10);
        versionPageLayouts.append(layout);

        versionPages.append(page);
    }

    for (int j = 0; j < groupCount; ++j) {
        const QString group = groupNames.value(j);
        const QJsonArray installed = installedGroups.value(group).toArray();
        QWidget *contents = versionPageContents[j];
        QFormLayout *layout = versionPageLayouts[j];
        QVector<QPushButton *> buttons;
        QVector<QString> names, groupTypes, fullNames;
        QVector<bool> installMore;
        const int count = versionCounts.value(j);
        for (int k = 0; k < count; ++k) {
            // Past the installed entries (one version installed): the install-more entry.
            const QJsonObject entry = installed.at(k).toObject();
            // With one version installed, count is 2 and k reaches 1. QJsonArray::at then returns
            // an undefined value, toObject turns that into an empty object, and these lookups find
            // no keys.
            const QString name = kestu::jsonText(entry, QStringLiteral("name"));
            const QString groupType = kestu::jsonText(entry, QStringLiteral("group_type"));
            const QString fullName = kestu::jsonText(entry, QStringLiteral("fullname"));

            const bool isDefaultVersion = k == defaultVersions.value(j, -1);
            // The entry past the installed ones is the install-more entry; an installed
            // version without a display name is still a version (shown by its folder name).
            const bool more = k >= installed.size();
            const QString text = more ? QStringLiteral("Install more ") + Kestu::firstCharCapital(group)
                                      : (fullName.isEmpty() ? name : fullName);
            auto *b = largeButton(contents, kestu::plainButtonText(text),
                                  QLatin1String(isDefaultVersion ? sheetDefaultVersion : sheetVersion), false);
            fitVersionText(b, text);
            b->setEnabled(!isDefaultVersion);
            // The install-more row has no group type of its own, so the page's group takes its
            // place.
            groupTypes.append(groupType.isEmpty() ? group : groupType);
            // Kept as read from the entry. The button's label may be the full name or a shortened
            // text, so a version has to be identified through this list and not through the label.
            names.append(name);
            fullNames.append(fullName);
            installMore.append(more);
            buttons.append(b);
            layout->setWidget(k, QFormLayout::LabelRole, b);
        }
        auto *back = largeButton(contents, tr("Go Back"), QLatin1String(sheetVersion), false);
        goBackButtons.append(back);
        layout->setWidget(count, QFormLayout::LabelRole, back);

        // The page owns contents from here on. QScrollArea needs the layout to be in place before
        // this call, which the first pass has seen to.
        versionPages[j]->setWidget(contents);
        // Each list gets one append per group, after all its rows, so versionButtons[j][k],
        // versionNames[j][k] and the other nested lists describe the same row.
        versionButtons.append(buttons);
        versionNames.append(names);
        versionGroupTypes.append(groupTypes);
        versionFullNames.append(fullNames);
        versionInstallMore.append(installMore);
    }

    // Every build starts on the apps list, whatever page was open before.
    scrollArea->show();
    // Child widgets that are not explicitly hidden appear together with their parent, so the
    // option page and each version page are hidden here; otherwise they could lie over the apps
    // list.
    scrollArea_3->hide();
    for (QScrollArea *page : versionPages)
        page->hide();
}
