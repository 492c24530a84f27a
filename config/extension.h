#pragma once
// The PHP extensions editor of one PHP build.
#include <QMainWindow>
#include <QString>

class extension : public QMainWindow
{
    Q_OBJECT
public:
    extension(const QString &appName, QWidget *parent = nullptr);
    QString appName() const { return name; }

private:
    QString name;
};
