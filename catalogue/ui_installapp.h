#pragma once
// Form of the first-run installer window: a header, one row per app to install (name,
// version, status icon), the Continue button and the progress bar.
#include <QString>
#include <QVector>

class QFrame;
class QLabel;
class QMainWindow;
class QMovie;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class QWidget;

class Ui_InstallApp
{
public:
    QWidget *centralwidget = nullptr;
    QPushButton *continueButton = nullptr;
    QProgressBar *progressBar = nullptr;
    QVector<QString> fullNames;  // per row: catalogue "fullname"
    QVector<QString> names;      // per row: catalogue "quorname"
    QVector<QString> versions;   // per row: catalogue "version"
    QScrollArea *scrollArea = nullptr;
    QWidget *scrollAreaWidgetContents = nullptr;
    QVBoxLayout *rowsLayout = nullptr;
    QVBoxLayout *listLayout = nullptr;
    QFrame *mainFrame = nullptr;
    QLabel *headerLabel = nullptr;
    QFrame *listFrame = nullptr;
    QVector<QString> aids;       // per row: catalogue "aid"
    QMovie *spinner = nullptr;
    QVector<QLabel *> nameLabels;
    QVector<QLabel *> versionLabels;
    QVector<QLabel *> iconLabels;
    int rowCount = 0;

    // Rows from the catalogue file: its default apps, then the auto-installer.
    void setupUi(QMainWindow *InstallApp);
    void retranslateUi(QMainWindow *InstallApp);
};

namespace Ui {
class InstallApp : public Ui_InstallApp {};
}
