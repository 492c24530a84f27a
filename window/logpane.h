#pragma once
// The main window's log pane as a listener of the log sink.
#include <QMetaObject>
#include <QString>

class QTextEdit;

namespace kestu {

// Holds the pane the log shows in: assigning a text edit subscribes it to the sink, null
// (or another pane) ends the subscription, so lines are kept again until a pane is back.
class LogPane
{
public:
    LogPane &operator=(QTextEdit *pane);
    operator QTextEdit *() const { return current; }
    QTextEdit *operator->() const { return current; }

private:
    QTextEdit *current = nullptr;
    QMetaObject::Connection subscription;
};

// One log line at the pane's end, as plain text.
void appendLogLine(QTextEdit *pane, const QString &line);

}  // namespace kestu
