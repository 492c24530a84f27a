#include "common/log.h"

#include "kestu.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTextEdit>
#include <QThread>

namespace kestu {

static QStringList &pending()
{
    static QStringList lines;
    return lines;
}

static const int kPendingLimit = 500;  // a runaway writer before the pane cannot grow it for ever

void log(const QString &line)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (app && QThread::currentThread() != app->thread()) {
        QMetaObject::invokeMethod(app, [line]() { log(line); }, Qt::QueuedConnection);
        return;
    }
    if (Kestu::te) {
        Kestu::te->append(line);
        return;
    }
    if (pending().size() < kPendingLimit)
        pending().append(line);
}

void showPendingLog()
{
    if (!Kestu::te)
        return;
    const QStringList lines = pending();
    pending().clear();
    for (const QString &line : lines)
        Kestu::te->append(line);
}

}  // namespace kestu
