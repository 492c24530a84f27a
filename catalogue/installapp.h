#pragma once
// The first-run installer window.
#include <QMainWindow>

class InstallApp : public QMainWindow
{
    Q_OBJECT
public:
    // Waits, serving events, until the apps catalogue is there (at most 60 ticks), so the
    // window has something to install from.
    explicit InstallApp(QWidget *parent = nullptr);

private:
    void waitForCatalogue();
};
