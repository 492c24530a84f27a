#pragma once
// The PHP extensions editor of one PHP build: its extension files with a check box each,
// switched on and off in the build's php.ini.
#include "common/names.h"

#include <QMainWindow>
#include <QModelIndex>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <optional>

class QLabel;
class QListView;
class QMouseEvent;
class QPushButton;
class QStandardItemModel;
namespace kestu { class PackageDescriptor; }

class Ui_extension
{
public:
    QWidget *centralWidget = nullptr;
    QLabel *label = nullptr;
    QPushButton *pushButton_2 = nullptr;
    QPushButton *pushButton = nullptr;
    QListView *listView = nullptr;
    QLabel *label_2 = nullptr;

    void setupUi(QMainWindow *window);
    void retranslateUi(QMainWindow *window);
};

class extension : public QMainWindow
{
    Q_OBJECT
public:
    // Builds and shows the editor of the PHP build with this folder name.
    extension(const QString &appName, QWidget *parent = nullptr);
    ~extension() override;
    QString appName() const { return name; }
    // The php.ini being edited; empty when the descriptor gives none that may be used.
    QString iniPath() const;

private slots:
    void on_pushButton_2_clicked();
    void save(const QModelIndex &index);
    void on_pushButton_clicked();
    void setupmodel(const QByteArray &ini);
    void setup();
    // Writes php.ini with these listed names switched on and off; false (reported) on failure.
    // A file that already says so is left untouched.
    bool savechkfile(QStringList stringchk, QStringList stringunchk);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    QPoint dragOffset;
    Ui_extension *ui = nullptr;
    QStandardItemModel *model = nullptr;
    QStringList fileList;
    QStringList enableList;   // rows clicked while checked since the last Apply
    QStringList disableList;  // rows clicked while unchecked since the last Apply
    // Its descriptor, read afresh for each use; empty for a name that is no folder name.
    kestu::PackageDescriptor descriptor() const;

    QString name;
    std::optional<kestu::AppName> app;  // name, checked once when the editor opens
    QString confPath;
    QString extDir;
    bool lastSaveChanged = false;  // the last savechkfile wrote php.ini
};
