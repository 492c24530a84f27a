// Static helpers of the main window class, called by class name from every window.
#include "kestu.h"

#include "common/jsonfile.h"
#include "common/registry.h"
#include "common/names.h"
#include "common/timing.h"
#include "common/waits.h"

#include <QApplication>
#include <QDesktopWidget>
#include <QScreen>

QJsonObject Kestu::getJsonObject(QString filePath) { return kestu::readJsonObjectFile(filePath); }

QString Kestu::readFile(QString filePath) { return kestu::readTextFile(filePath); }

bool Kestu::check_apps(QString name)
{
    return registry::hasMemberNamed(registry::read(), name);
}

bool Kestu::getDefaultPhp(QString name)
{
    return registry::isDefaultPhp(registry::read(), name);
}

QString Kestu::firstCharCapital(QString name) { return kestu::displayName(name); }

void Kestu::delay(int i)
{
    if (i <= 0)
        return;
    kestu::waitMs(int(qMin<qint64>(qint64(i) * kestu::timing::secondsScale, INT_MAX)));
}

void Kestu::ms_delay(int i) { kestu::waitMs(i); }

void Kestu::windowsize(int Wwidth, int Wheight, QMainWindow *winref)
{
    const QRect desktop = QApplication::desktop()->frameGeometry();
    const int x = (desktop.width() - Wwidth) / 2;
    const int y = (desktop.height() - Wheight) / 2;
    winref->setGeometry(x, y, Wwidth, Wheight);
    winref->setFixedSize(Wwidth, Wheight);
}
