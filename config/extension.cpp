#include "config/extension.h"

#include "kestu.h"

extension::extension(const QString &appName, QWidget *parent) : QMainWindow(parent), name(appName)
{
    setObjectName(QStringLiteral("extension"));
    setWindowTitle(appName);
    setFixedSize(195, 290);
    setAttribute(Qt::WA_DeleteOnClose);
}
