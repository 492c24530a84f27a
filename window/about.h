#pragma once
// The About and credits windows.
#include <QMainWindow>

class About : public QMainWindow
{
    Q_OBJECT
public:
    explicit About(QWidget *parent = nullptr);
};

class credits : public QMainWindow
{
    Q_OBJECT
public:
    explicit credits(QWidget *parent = nullptr);
};
