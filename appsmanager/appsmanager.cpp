#include "appsmanager/appsmanager.h"

appsmanager::appsmanager(QWidget *parent, const QString &group, const QString &highlight)
    : QMainWindow(parent), currentGroup(group), highlightName(highlight)
{
    setObjectName(QStringLiteral("appsmanager"));
}
