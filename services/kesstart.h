#pragma once
// Settings window. Its static accessors hand over to the settings file's owner
// (common/settings.h), which the code below the windows uses directly.
#include <QMainWindow>
#include <QString>
#include <QVector>

class QCheckBox;
class QCloseEvent;
class QFrame;
class QGridLayout;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QMouseEvent;
class QPushButton;
class QRadioButton;
class QVBoxLayout;

class Ui_kesstart
{
public:
    QWidget *centralWidget = nullptr;
    QFrame *frame = nullptr;
    QPushButton *pushButton = nullptr;    // Apply
    QPushButton *pushButton_2 = nullptr;  // hidden
    QPushButton *pushButton_3 = nullptr;  // close
    QPushButton *pushButton_4 = nullptr;  // editor picker
    QPushButton *pushButton_5 = nullptr;  // browser picker
    QGroupBox *groupBox = nullptr;        // auto-start apps
    QGridLayout *gridLayout = nullptr;
    QGroupBox *groupBox_2 = nullptr;      // program paths
    QVBoxLayout *verticalLayout_2 = nullptr;
    QHBoxLayout *horizontalLayout = nullptr;
    QHBoxLayout *horizontalLayout_2 = nullptr;
    QGroupBox *groupBox_3 = nullptr;      // options
    QVBoxLayout *verticalLayout_3 = nullptr;
    QLabel *label = nullptr;     // warning icon of checkBox
    QLabel *label_2 = nullptr;   // warning icon of checkBox_2
    QLabel *label_3 = nullptr;   // warning icon of checkBox_4
    QLabel *label_4 = nullptr;   // warning icon of checkBox_6
    QLabel *label_5 = nullptr;   // title
    QLabel *label_6 = nullptr;   // logo
    QLabel *label_7 = nullptr;
    QLabel *label_8 = nullptr;
    QLabel *label_9 = nullptr;
    QLabel *label_10 = nullptr;
    QLabel *label_11 = nullptr;
    QLabel *label_12 = nullptr;
    QLineEdit *lineEdit = nullptr;    // "Editor2"
    QLineEdit *lineEdit_2 = nullptr;  // "Browser"
    QCheckBox *checkBox = nullptr;    // "startup"
    QCheckBox *checkBox_2 = nullptr;  // "KEServices"
    QCheckBox *checkBox_4 = nullptr;  // "Python"
    QCheckBox *checkBox_5 = nullptr;  // "Update"
    QCheckBox *checkBox_6 = nullptr;  // "Ftp"
    QCheckBox *checkBox_7 = nullptr;  // "Editor"
    QCheckBox *checkBox_8 = nullptr;  // "Close"
    QCheckBox *checkBox_9 = nullptr;  // "RemPass"
    // Never shown; checkBox_10 is what Apply stores as "SavePass".
    QRadioButton *radioButton = nullptr;
    QCheckBox *checkBox_10 = nullptr;
    QCheckBox *checkBox_12 = nullptr;
    QRadioButton *radioButton_2 = nullptr;
    QCheckBox *checkBox_11 = nullptr;

    // Full names of the default service apps, in registry order, and one box each.
    QVector<QString> autostartNames;
    QVector<QCheckBox *> autostartBoxes;

    void setupUi(QMainWindow *window);
    void retranslateUi(QMainWindow *window);
    ~Ui_kesstart();
};

namespace kestu {
// The program a picked file stands for: a ".app" bundle's main executable
// (bundle/Contents/MacOS/<name>), any other file itself.
QString pickedProgram(const QString &chosen);
}

class kesstart : public QMainWindow
{
    Q_OBJECT
public:
    explicit kesstart(QWidget *parent = nullptr);
    ~kesstart() override;

    // The settings file: install root + "/kestu/kestu.ini".
    static QString settingsFilePath();
    // Value of a key as text; empty when the key or the file is missing.
    static QString _readSettings(QString key);
    // Stores a value as text; returns the empty string.
    static QString _writeSettings(QString key, QString value);
    // Removes a key when the file holds it (an uninstalled app's auto-start setting).
    static void _removeSettings(QString key);

    void sequenceFocus();
    void readSettings();
    // False when the settings file could not be written.
    bool writeSettings();
    void writeSettingsToIni();
    // The programs of the user's login items, one a line.
    QString readPlist();
    // Add or remove our own login item; false (with a reason) on failure.
    bool addPlistEntry(QString *error = nullptr);
    bool removePlistEntry(QString *error = nullptr);

    Ui_kesstart *ui = nullptr;
    QPoint dragOffset;
    int startupChanged = 0;
    int pythonChanged = 0;

public slots:
    void checkstatechange();
    void check4statechange();
    void on_pushButton_clicked();
    void check();
    void loading();
    void buttonchange();
    void winversioncheck();
    void on_pushButton_3_clicked();
    bool fileValid(QString path);
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private slots:
    void on_pushButton_4_clicked();
    void on_pushButton_5_clicked();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void setApplyActive(bool active);
    void chainTabOrder();
    // A change of a path field's text: as buttonchange(), but a keystroke keeps the focus.
    void pathChanged(QLineEdit *field);
    void pickProgram(QLineEdit *field);
    // A failed step of Apply: said in a box; Apply stays active for another try.
    void applyFailed(const QString &message);
};
