/*
 * Builds the rows of the apps list into scrollAreaWidgetContents and tears them down again
 * together with the option and version pages. createScrollArea reads the per-app data lists by
 * index and appends each row's widgets to parallel widget lists, so other code can reach row i's
 * controls by index alone. That match holds only if the widget lists are empty when a build
 * starts, so a rebuild needs clearRows first. Rows start in a neutral state: the tool strip is
 * hidden and the controls that do not suit the app's type are hidden too.
 */
#include "ui_kestu.h"

#include "common/names.h"
#include "services/descriptor.h"
#include "widgets/fonts.h"
#include "widgets/plaintext.h"

#include <QCoreApplication>
#include <QIcon>
#include <QTextDocument>

// The apps list page: one row per active app. Entry i of every per-app list is row i.

namespace {

// Every name keeps this one size; a name too long for its place is cut, not shrunk.
const char nameStyle[] = "font-size:11px; font-weight:500; color:#595959;";
// The name ends short of the update button (x 133) when that shows, else short of the
// settings button (x 150).
const int kNameWidth = 70;  // up to the update button's place

// The full name of a cut label, with the version the tooltip would otherwise show.
QString cutNameToolTip(const QString &fullName, const QString &version)
{
    // With a name "Example Server" and version "2.1" the tooltip has two lines, name then version;
    // with no version it is the name alone, without a trailing line break.
    return version.isEmpty() ? fullName : fullName + QLatin1Char('\n') + version;
}

// Qt applies a widget's style sheet to its tooltip as well, which is why these button sheets carry
// a QToolTip rule of their own.
const char sheetSettings[] =
    "QPushButton:Hover{\nborder-style: outset;\nborder-width:1px;\nborder-color: grey;\n}\n\n"
    "QPushButton:Pressed{\nborder-style: inset;\nborder-width:1px;\nborder-color: grey;\n}\n\n"
    "QToolTip { color: #fff; background-color: #000; border: none; }";

// The last two rules remove the arrow a QToolButton draws once it has a menu, so the 25 px button
// shows nothing but its icon.
const char sheetConfig[] =
    "QToolButton:Hover{\n     border-style: outset;\n     border-bottom-width: 1px;\n     border-right-width: 1px;\n"
    "\t border-color: grey;\n}\n\n"
    "QToolButton:Pressed{\n     border-style: inset;\n     border-top-width: 1px;\n     border-left-width: 1px;\n"
    "     border-bottom-width: 0px;\n     border-right-width: 0px;\n     border-color: grey;\n}\n\n"
    "QToolTip { color: #fff; background-color: #000; border: none; }\n"
    "QMenu:!hover { background-color: lightgray; }\n"
    "QToolButton::down-arrow {image: none;}\n"
    "QToolButton::menu-indicator { image: none; }\n\n\n";

const char sheetRestore[] =
    "QPushButton:Hover{\n     border-style: outset;\n     border-bottom-width: 1px;\n     border-right-width: 1px;\n"
    "\t border-color: grey;\n}\n\n"
    "QPushButton#pushButton_20:Pressed{\n     border-style: inset;\n     border-top-width: 1px;\n"
    "     border-left-width: 1px;\n     border-color: grey;\n}\n\n\n"
    "QToolTip { color: #fff; background-color: #000; border: none; }";

// The red menu background shows only while the menu is hovered, because the :!hover rule overrides
// it the rest of the time.
const char sheetLog[] =
    "QToolButton:Hover{\n     border-style: outset;\n     border-bottom-width: 1px;\n     border-right-width: 1px;\n"
    "\t border-color: grey;\n}\n\n"
    "QToolButton:Pressed{\n     border-style: inset;\n     border-top-width: 1px;\n     border-left-width: 1px;\n"
    "     border-bottom-width: 0px;\n     border-right-width: 0px;\n     border-color: grey;\n}\n\n"
    "QToolButton::down-arrow {image: none;}\n"
    "QToolButton::menu-indicator { image: none; }\n"
    "QMenu{background-color:red;}\n"
    "QMenu:!hover { background-color: lightgray; }\n"
    "QToolTip { color: #fff; background-color: #000; border: none; }\n";

const char sheetRestart[] =
    "QPushButton:Hover{\n     border-style: outset;\n     border-bottom-width: 1px;\n     border-right-width: 1px;\n"
    "\t border-color: grey;\n}\n\n"
    "QPushButton:Pressed{\n     border-style: inset;\n     border-top-width: 1px;\n     border-left-width: 1px;\n"
    "     border-color: grey;\n}\n\n"
    "QToolTip { color: #fff; background-color: #000; border: none; }";

const char sheetUpdate[] =
    "QPushButton{color:#ffffff;font-weight:bold;border-radius:3px;font-size:11px;}\n"
    "QPushButton:Pressed{\nborder:none;}\n"
    "QToolTip{ color: #fff; background-color: #000; border: none; }";

// Without a selector the declaration applies to the button itself. Both switch buttons of a row
// share it, so they keep the same outline when one replaces the other.
const char sheetSwitch[] = " border-radius:12px;\n";

QIcon resourceIcon(const char *path)
{
    QIcon icon;
    icon.addFile(QLatin1String(path), QSize(), QIcon::Normal, QIcon::Off);
    return icon;
}

// Looks texts up in the "Kestu" translation context, so translations have to be filed under that
// name; a text without one comes back unchanged.
QString tr(const char *text) { return QCoreApplication::translate("Kestu", text); }

// A missing, unreadable or malformed descriptor counts as one without extensions, and
// so does a folder name that could step outside the packages folder.
bool hasExtensions(const QString &folderName)
{
    // The && stops at an empty optional, so no descriptor is loaded for a folder name that
    // AppName::from rejects.
    const std::optional<kestu::AppName> app = kestu::AppName::from(folderName);
    return app && kestu::PackageDescriptor::load(*app).hasExtensionPath();
}

// Deletes the widgets at once and empties the list, so no dangling pointer remains and the next
// build appends from index 0 again. The entries must still be alive: a list has to be handled
// before the parent of its widgets is deleted, since a Qt parent deletes its children.
template <class T>
void deleteAll(QVector<T *> &widgets)
{
    for (T *w : widgets)
        delete w;
    widgets.clear();
}

// Takes the pointer by reference so that the member itself becomes null. A second call is then
// harmless, as deleting null does nothing.
template <class T>
void deleteAndNull(T *&object)
{
    delete object;
    object = nullptr;
}

}  // namespace

// Needs scrollAreaWidgetContents to exist without a layout, because Qt refuses a second layout on
// a widget. The data lists are read with value(i), so a list shorter than appCount yields empty
// texts or false instead of an out-of-range access.
void Ui_Kestu::createScrollArea()
{
    // The icons are loaded once, ahead of the loop; QIcon shares its data, so handing one to many
    // buttons costs little.
    const QIcon settingsIcon = resourceIcon(":/icons/images/settings.png");
    const QIcon startIcon = resourceIcon(":/icons/images/start.png");
    const QIcon configIcon = resourceIcon(":/icons/images/config.png");
    const QIcon restartIcon = resourceIcon(":/icons/images/restart.png");
    const QIcon errorLogIcon = resourceIcon(":/icons/images/error_log.png");
    const QIcon restoreIcon = resourceIcon(":/icons/images/restore.png");
    const QIcon stopIcon = resourceIcon(":/icons/images/stop.png");
    const QIcon extensionsIcon = resourceIcon(":/icons/images/extensions.png");
    const QIcon updateIcon = resourceIcon(":/icons/images/update.png");

    formLayout_2 = new QFormLayout(scrollAreaWidgetContents);
    formLayout_2->setObjectName(QStringLiteral("formLayout_2"));
    formLayout_2->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    // Wrapping gives the layout a height for width, which lets the page scroll past 250 px.
    formLayout_2->setRowWrapPolicy(QFormLayout::WrapLongRows);
    // With no spacing or margins, n rows take n times 55 px: four rows need 220 px, five need 275
    // px.
    formLayout_2->setHorizontalSpacing(0);
    formLayout_2->setVerticalSpacing(0);
    formLayout_2->setContentsMargins(0, 0, 0, 0);

    // Each pass appends exactly one entry to each row list, even for controls it then hides.
    // Skipping an append for some type of app would shift the index of all later rows.
    for (int i = 0; i < appCount; ++i) {
        const bool isApp = appTypes.value(i) == QLatin1String("app");

        auto *frame = new QFrame(scrollAreaWidgetContents);
        frame->setMinimumSize(309, 55);
        frame->setMaximumSize(309, 55);
        frame->setStyleSheet(QStringLiteral("QFrame{background-color: rgb(255, 255, 255);}"));
        appFrames.append(frame);

        // Shares its place at x 180 with the tool strip created below. The strip is the later
        // sibling and so lies on top, which means the label is readable only while the strip is
        // hidden.
        auto *status = new QLabel(frame);
        status->setGeometry(180, 5, 98, 35);
        status->setText(tr("status"));
        status->setAlignment(Qt::AlignCenter);
        statusLabels.append(status);

        auto *settings = new QPushButton(frame);
        settings->setGeometry(150, 8, 30, 30);
        settings->setToolTip(tr("Settings"));
        settings->setIcon(settingsIcon);
        settings->setIconSize(QSize(25, 25));
        settings->setStyleSheet(QLatin1String(sheetSettings));
        settings->setFlat(true);
        settings->setCursor(Qt::PointingHandCursor);
        settingButtons.append(settings);

        auto *name = new QLabel(frame);
        name->setGeometry(60, 5, kNameWidth, 35);
        name->setToolTip(kestu::plainToolTip(appVersions.value(i), name));
        name->setStyleSheet(QLatin1String(nameStyle));
        name->setWordWrap(false);
        // The registry's name, as written.
        kestu::showCutName(name, appFullNames.value(i), cutNameToolTip(appFullNames.value(i), appVersions.value(i)));
        nameLabels.append(name);

        // The button with the start icon goes into stopButtons, and the one with the stop icon
        // into startButtons. Go by the icon, not the list name, when changing either.
        auto *on = new QPushButton(frame);
        on->setGeometry(5, 5, 50, 35);
        on->setIcon(startIcon);
        on->setIconSize(QSize(45, 45));
        on->setStyleSheet(QLatin1String(sheetSwitch));
        on->setFlat(true);
        on->setCursor(Qt::PointingHandCursor);
        stopButtons.append(on);

        // Fills the row to its right edge: 180 + 129 = 309, the frame's width.
        auto *tools = new QFrame(frame);
        tools->move(180, 5);
        tools->setMinimumSize(129, 35);
        tools->setMaximumSize(129, 35);
        tools->resize(129, 35);
        tools->setStyleSheet(QString());
        toolFrames.append(tools);

        auto *toolLayout = new QHBoxLayout(tools);
        toolLayout->setObjectName(QStringLiteral("horizontalLayout"));
        // Four 25 px buttons, three gaps of 2 px and two margins of 2 px make 110 px, which fits
        // the strip's 129 px.
        toolLayout->setSpacing(2);
        toolLayout->setContentsMargins(2, 2, 2, 2);
        toolLayouts.append(toolLayout);

        auto *config = new QToolButton(tools);
        config->setMinimumSize(25, 25);
        config->setMaximumSize(25, 25);
        config->setToolTip(tr("Configuration"));
        config->setIcon(configIcon);
        config->setIconSize(QSize(18, 18));
        config->setStyleSheet(QLatin1String(sheetConfig));
        config->setPopupMode(QToolButton::InstantPopup);
        config->setToolButtonStyle(Qt::ToolButtonIconOnly);
        config->setAutoRaise(true);
        config->setCursor(Qt::PointingHandCursor);
        toolLayout->addWidget(config);
        configButtons.append(config);

        auto *restore = new QPushButton(tools);
        restore->setMinimumSize(25, 25);
        restore->setMaximumSize(25, 25);
        restore->setToolTip(tr("Restore Default Configuration"));
        restore->setIcon(restartIcon);  // single curved arrow
        restore->setIconSize(QSize(18, 18));
        restore->setStyleSheet(QLatin1String(sheetRestore));
        restore->setFlat(true);
        restore->setCursor(Qt::PointingHandCursor);
        toolLayout->addWidget(restore);
        restoreButtons.append(restore);

        auto *log = new QToolButton(tools);
        log->setMinimumSize(25, 25);
        log->setMaximumSize(25, 25);
        log->setToolTip(isApp ? tr("Extensions") : tr("Error Log"));
        log->setIcon(isApp ? extensionsIcon : errorLogIcon);
        log->setIconSize(QSize(18, 18));
        log->setStyleSheet(QLatin1String(sheetLog));
        log->setPopupMode(QToolButton::InstantPopup);
        log->setAutoRaise(true);
        log->setArrowType(Qt::NoArrow);
        log->setCursor(Qt::PointingHandCursor);
        toolLayout->addWidget(log);
        logButtons.append(log);

        auto *restart = new QPushButton(tools);
        restart->setMinimumSize(25, 25);
        restart->setMaximumSize(25, 25);
        // In rows of type "app" this button stands for the extensions, while other rows use it for
        // restarting; handlers on restartButtons have to tell the two apart.
        restart->setToolTip(isApp ? tr("Extensions") : tr("Restart"));
        restart->setIcon(isApp ? extensionsIcon : restoreIcon);  // two circling arrows
        restart->setIconSize(QSize(18, 18));
        restart->setStyleSheet(QLatin1String(sheetRestart));
        restart->setFlat(true);
        restart->setCursor(Qt::PointingHandCursor);
        toolLayout->addWidget(restart);
        restartButtons.append(restart);

        // Same geometry as the start-icon button, and created later, so it covers that one while
        // both are visible.
        auto *off = new QPushButton(frame);
        off->setObjectName(QStringLiteral("pushButton_5"));
        off->setGeometry(5, 5, 50, 35);
        off->setIcon(stopIcon);
        off->setIconSize(QSize(45, 45));
        off->setStyleSheet(QLatin1String(sheetSwitch));
        off->setFlat(false);
        off->setCursor(Qt::PointingHandCursor);
        startButtons.append(off);

        // Sits between name and settings button: the name ends at 60 + 70 = 130, this spans 133 to
        // 148, and settings begins at 150.
        auto *update = new QPushButton(frame);
        update->setGeometry(133, 15, 15, 15);
        update->setIcon(updateIcon);
        update->setIconSize(QSize(15, 15));
        update->setStyleSheet(QLatin1String(sheetUpdate));
        update->setFlat(true);
        update->setCursor(Qt::PointingHandCursor);
        updateButtons.append(update);

        auto *line = new QFrame(frame);
        line->setObjectName(QStringLiteral("line"));
        line->setGeometry(10, 48, 289, 2);
        line->setMinimumSize(0, 2);
        line->setMaximumSize(289, 2);
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        separatorLines.append(line);

        // Initial visibility; the status updates settle the switches later.
        tools->hide();
        // An explicit hide outlasts showing the parent, so these buttons stay hidden when the tool
        // strip appears, until something shows them by name. The layout gives hidden buttons no
        // space, so the remaining ones close up.
        if (isApp) {
            on->hide();
            off->hide();
            log->hide();
            // Reached only for rows of type "app", so other rows never cause a descriptor to be
            // loaded here.
            if (!hasExtensions(appNames.value(i))) {
                restart->setEnabled(false);
                restart->hide();
            }
        }
        if (updateAvailable.value(i)) {
            update->setToolTip(kestu::plainToolTip(tr("Update to: ") + latestVersions.value(i), update));
        } else {
            update->hide();
        }

        // The frame fills the label side and the field side stays empty; using i as the form row
        // keeps layout rows in step with the lists.
        formLayout_2->setWidget(i, QFormLayout::LabelRole, frame);
    }
}

// Deletes children before parents: the buttons in the tool strip and its layout, then the strip,
// then the row frame. Deleting a frame earlier would take its children along and leave the lists
// pointing at freed widgets. Deletion is immediate, so this must not run inside a signal handler
// of one of these widgets. The app data, such as appCount and appNames, is left as it is.
void Ui_Kestu::clearRows()
{
    // Rows: each widget list, then the row frames with whatever is left in them.
    deleteAll(nameLabels);
    deleteAll(statusLabels);
    deleteAll(settingButtons);
    deleteAll(stopButtons);
    deleteAll(startButtons);
    deleteAll(configButtons);
    deleteAll(restoreButtons);
    deleteAll(logButtons);
    deleteAll(restartButtons);
    deleteAll(separatorLines);
    deleteAll(updateButtons);
    deleteAll(toolLayouts);
    deleteAll(toolFrames);
    deleteAll(appFrames);
    // Belongs to scrollAreaWidgetContents, not to a row, so it outlives the frames. It has to go
    // before another build can install its own layout.
    deleteAndNull(formLayout_2);

    // Option page.
    deleteAll(changeVersionButtons);
    deleteAndNull(settingsButton);
    deleteAndNull(installAppsButton);
    deleteAndNull(docsButton);
    deleteAndNull(sandboxButton);
    deleteAndNull(aboutButton);
    deleteAndNull(creditsButton);
    deleteAndNull(testimonialButton);
    deleteAndNull(formLayout_3);

    // Version pages: each page takes its contents widget with it.
    for (QVector<QPushButton *> &buttons : versionButtons)
        deleteAll(buttons);
    versionButtons.clear();
    deleteAll(goBackButtons);
    deleteAll(versionPageLayouts);
    deleteAll(versionPages);
    // Only cleared, because the pages deleted just above owned these widgets; deleting them here
    // would free them twice.
    versionPageContents.clear();
    versionNames.clear();
    versionGroupTypes.clear();
    versionFullNames.clear();
    versionInstallMore.clear();
}
