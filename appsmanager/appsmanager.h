#pragma once
// The apps manager: one page of app cards per group.
#include <QMainWindow>
#include <QString>

class appsmanager : public QMainWindow
{
    Q_OBJECT
public:
    appsmanager(QWidget *parent, const QString &group, const QString &highlight);
    QString group() const { return currentGroup; }
    QString highlight() const { return highlightName; }

private:
    QString currentGroup;
    QString highlightName;
};
