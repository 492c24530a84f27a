#pragma once
// The apps manager: one page of app cards per group, in a tool box.
#include <QMainWindow>
#include <QMap>
#include <QString>
#include <QToolBox>
#include <QVector>
#include <atomic>
#include <memory>

class QCloseEvent;

class Ui_appsmanager
{
public:
    QWidget *centralwidget = nullptr;
    QVector<QString> groups;  // group names in page order
    QToolBox *toolbox = nullptr;

    // The window's frame, the groups read from the catalogue in page order, the tool box.
    void setupUi(QMainWindow *window);
    void retranslateUi(QMainWindow *window);
};

namespace Ui {
class appsmanager : public Ui_appsmanager {};
}

class Apps;

class appsmanager : public QMainWindow
{
    Q_OBJECT
public:
    appsmanager(QWidget *parent, QString group, QString highlight);
    ~appsmanager() override;

    // Group name -> busy flag: the map of apps::busyFlags() (appsmanager/groupstate.h),
    // which the pages and their jobs use without this window.
    static QMap<QString, std::shared_ptr<std::atomic_bool>> &isDownloading;
    static std::shared_ptr<std::atomic_bool> busyFlag(const QString &group);
    static bool anyBusy();

    Ui_appsmanager *ui = nullptr;
    int pageCount = 0;

    QString group() const { return openGroup; }
    QString highlight() const { return highlightName; }
    QVector<Apps *> pages() const;

protected:
    void closeEvent(QCloseEvent *event) override;

private slots:
    void tabChanged(int index);

private:
    QString openGroup;
    QString highlightName;
    bool closing = false;  // close confirmed; waiting for the pages' tasks to return
};
