#pragma once
// The main window's form record: its widgets under their object names and the
// window's data model as parallel per-app and per-group lists.
#include <QFrame>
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
    int groupCount = 0;
    int maxVersionCount = 0;

    void setupUi(QMainWindow *Kestu);
    void retranslateUi(QMainWindow *Kestu);
    void loadApps();
    // Empties the data model (the rebuild calls it before loadApps).
    void clearModel();

    void createPanelTop();
    void createScrollArea();
    void createScrollArea3();
    void createVersionScrollAreas();
};

namespace Ui {
class Kestu : public Ui_Kestu {};
}

namespace kestu {
// Orders registry members by "name", descending (the version pages list newest first).
bool groupEntryBefore(const QJsonValue &a, const QJsonValue &b);
}
