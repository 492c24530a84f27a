#include "common/log.h"

#include <QCoreApplication>
#include <QMetaMethod>
#include <QThread>

namespace kestu {

static const int kKeptLimit = 500;     // a runaway writer before the pane cannot grow it for ever
static const int kRecentLimit = 2000;  // what a reader without a pane can still see

LogSink::LogSink()
{
    if (QCoreApplication *app = QCoreApplication::instance())
        moveToThread(app->thread());
}

LogSink *LogSink::instance()
{
    static LogSink *sink = new LogSink;  // lives to the end: lines may come from anywhere
    return sink;
}

bool LogSink::hasListener() const { return isSignalConnected(QMetaMethod::fromSignal(&LogSink::line)); }

void LogSink::write(const QString &text)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (app && QThread::currentThread() != app->thread()) {
        QMetaObject::invokeMethod(app, [text]() { instance()->write(text); }, Qt::QueuedConnection);
        return;
    }
    recent.append(text);
    if (recent.size() > kRecentLimit)
        recent.removeFirst();
    if (hasListener()) {
        emit line(text);
        return;
    }
    if (kept.size() < kKeptLimit)
        kept.append(text);
}

void LogSink::deliverKept()
{
    if (!hasListener())
        return;
    const QStringList lines = kept;
    kept.clear();
    for (const QString &text : lines)
        emit line(text);
}

QString LogSink::text() const { return recent.join(QLatin1Char('\n')); }

void LogSink::clearText() { recent.clear(); }

void log(const QString &line) { LogSink::instance()->write(line); }

void showPendingLog() { LogSink::instance()->deliverKept(); }

}  // namespace kestu

#include "moc_log.cpp"
