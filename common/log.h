#pragma once
#include <QObject>
#include <QString>
#include <QStringList>

namespace kestu {

// Where every log line goes. Lines written on another thread are handed to the GUI thread;
// lines written while nobody listens are kept until a listener asks for them. The main
// window's log pane is one listener; tests read the recent text without any.
class LogSink : public QObject
{
    Q_OBJECT
public:
    static LogSink *instance();

    void write(const QString &line);
    // Emits the kept lines, oldest first, to the listeners there are now; none: they stay.
    void deliverKept();
    // The recent lines, one per line, whether anybody listened or not.
    QString text() const;
    void clearText();

signals:
    void line(const QString &line);

private:
    LogSink();
    bool hasListener() const;
    QStringList kept;
    QStringList recent;
};

// One line to the log sink.
void log(const QString &line);
// Shows the kept lines in the pane (the window calls it once the pane is there).
void showPendingLog();
}
