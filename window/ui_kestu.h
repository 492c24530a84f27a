#pragma once
// The main window's form record: its widgets under their object names and the
// window's data model as parallel per-app and per-group lists.
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QList>
#include <QMainWindow>
#include <QMap>
#include <QPushButton>
#include <QScrollArea>
#include <QString>
#include <QTextEdit>
#include <QToolButton>
#include <QVector>
#include <QWidget>

class Ui_Kestu
{
public:
    // ---- fixed frame (window/ui_kestu_frame.cpp) ----
    QWidget *centralWidget = nullptr;
    QFrame *panel_Top = nullptr;
    QFrame *panel_Kestu = nullptr;
    QScrollArea *scrollArea_3 = nullptr;
    QWidget *scrollAreaWidgetContents_3 = nullptr;
    QScrollArea *scrollArea = nullptr;
    QWidget *scrollAreaWidgetContents = nullptr;
    QFrame *app_loading = nullptr;
    QLabel *loadingLabel = nullptr;
    QFrame *panel_Bottom = nullptr;
    QPushButton *pushButton_7 = nullptr;
    QTextEdit *textEdit = nullptr;
    QPushButton *pushButton_36 = nullptr;
    QPushButton *pushButton_4 = nullptr;

    // ---- top panel (rebuilt with the form) ----
    QPushButton *pushButton_18 = nullptr;
    QPushButton *pushButton_33 = nullptr;
    QPushButton *pushButton_34 = nullptr;
    QPushButton *pushButton_3 = nullptr;
    QPushButton *pushButton_32 = nullptr;
    QLabel *label_6 = nullptr;
    QPushButton *pushButton = nullptr;
    QPushButton *pushButton_28 = nullptr;
    QPushButton *pushButton_69 = nullptr;
    QPushButton *pushButton_70 = nullptr;
    QLabel *label_5 = nullptr;
    QPushButton *pushButton_2 = nullptr;
    QPushButton *min_to_tray = nullptr;

    // ---- app rows (window/ui_kestu_rows.cpp): entry i of every list is row i ----
    QFormLayout *formLayout_2 = nullptr;
    QVector<QFrame *> appFrames;
    QVector<QLabel *> statusLabels;
    QVector<QPushButton *> settingButtons;
    QVector<QLabel *> nameLabels;
    QVector<QPushButton *> stopButtons;     // on switch: a click stops the app
    QVector<QFrame *> toolFrames;
    QVector<QHBoxLayout *> toolLayouts;
    QVector<QToolButton *> configButtons;
    QVector<QPushButton *> restoreButtons;
    QVector<QToolButton *> logButtons;
    QVector<QPushButton *> restartButtons;  // extensions button on rows of type "app"
    QVector<QPushButton *> startButtons;    // off switch: a click starts the app
    QVector<QPushButton *> updateButtons;
    QVector<QFrame *> separatorLines;

    // ---- Option page and version pages (window/ui_kestu_pages.cpp) ----
    QFormLayout *formLayout_3 = nullptr;
    QPushButton *installAppsButton = nullptr;
    QPushButton *settingsButton = nullptr;
    QPushButton *sandboxButton = nullptr;
    QPushButton *docsButton = nullptr;
    QPushButton *aboutButton = nullptr;
    QPushButton *creditsButton = nullptr;
    QPushButton *testimonialButton = nullptr;
    QVector<QPushButton *> changeVersionButtons;  // entry j for group j
    QVector<QScrollArea *> versionPages;
    QVector<QWidget *> versionPageContents;
    QVector<QFormLayout *> versionPageLayouts;
    QVector<QVector<QPushButton *>> versionButtons;
    QVector<QPushButton *> goBackButtons;
    QVector<QVector<QString>> versionNames;
    QVector<QVector<QString>> versionGroupTypes;
    QVector<QVector<QString>> versionFullNames;
    QVector<QVector<bool>> versionInstallMore;  // [j][k]: the install-more entry

    // ---- data model (window/ui_kestu_model.cpp) ----
    // one entry per registry member that is an object, in registry key order
    QVector<QString> allNames, allDefaults, allTypes, allVersions, allFullNames, allAids, allGroupTypes;
    // one entry per active app (the app index)
    QVector<QString> appNames, appTypes, appVersions, appFullNames, appAids, appGroupTypes;
    QVector<bool> updateAvailable;
    QVector<QString> latestVersions;
    int appCount = 0;
    QJsonObject installedGroups;   // group -> array of registry members, name descending
    QJsonObject catalogueGroups;   // group -> array of catalogue members
    QMap<QString, int> installedGroupCounts;
    QMap<QString, int> catalogueGroupCounts;
    // one entry per switchable group (the group index)
    QVector<QString> groupNames;
    QVector<int> versionCounts;
    // [j]: the entry of installedGroups shown as the group's default (the registry's
    // default member), -1 when none is
    QVector<int> defaultVersions;
    int groupCount = 0;
    int maxVersionCount = 0;

    void setupUi(QMainWindow *Kestu);
    void retranslateUi(QMainWindow *Kestu);
    void loadApps();
    // Empties the data model (the rebuild calls it before loadApps).
    void clearModel();
    // Sets each active app's update flag and latest version from this catalogue.
    void setUpdateFlags(const QJsonObject &catalogue);
    // A catalogue refreshed after the rows were built: the flags and the rows' update
    // buttons follow the catalogue file as it is now.
    void refreshUpdateFlags();

    // Rebuild helpers: delete what the builders made, so loadApps can run again.
    // clearRows: the rows with their layout, the Option page's buttons and layout and the
    // version pages; every widget list is emptied. clearPanelTop: the top panel's widgets.
    // The frame, the footer and the log pane stay.
    void clearRows();
    void clearPanelTop();

    void createPanelTop();
    void createScrollArea();
    void createScrollArea3();
    void createVersionScrollAreas();
};

namespace Ui {
class Kestu : public Ui_Kestu {};
}
