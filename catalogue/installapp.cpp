#include "catalogue/installapp.h"

#include "common/globals.h"
#include "common/timing.h"
#include "common/waits.h"
#include "kestu.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>

InstallApp::InstallApp(QWidget *parent) : QMainWindow(parent)
{
    waitForCatalogue();
    setWindowTitle(QStringLiteral("Kestu Installer"));
    Kestu::windowsize(355, 280, this);
    setAttribute(Qt::WA_DeleteOnClose);
}

void InstallApp::waitForCatalogue()
{
    if (QFileInfo::exists(kestu_apps_json))
        return;
    QEventLoop loop;
    QTimer tick;
    int ticks = 0;
    connect(&tick, &QTimer::timeout, &loop, [&]() {
        if (!QFileInfo::exists(kestu_apps_json) && ++ticks < kestu::timing::waitTickLimit)
            return;
        tick.stop();
        loop.quit();
    });
    tick.start(kestu::timing::waitTickMs);
    kestu::WaitScope scope;
    loop.exec();
}
