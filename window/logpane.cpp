#include "window/logpane.h"

#include "common/log.h"

#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

namespace kestu {

LogPane &LogPane::operator=(QTextEdit *pane)
{
    if (pane == current)
        return *this;
    QObject::disconnect(subscription);
    current = pane;
    if (pane)
        subscription = QObject::connect(LogSink::instance(), &LogSink::line, pane,
                                        [pane](const QString &line) { appendLogLine(pane, line); });
    return *this;
}

// QTextEdit::append takes a line that looks like markup for rich text, and lines carry names
// from the catalogue, the registry, descriptors and server answers: every line goes in as
// plain text, as its own paragraph, following the end as append does.
void appendLogLine(QTextEdit *pane, const QString &line)
{
    QScrollBar *bar = pane->verticalScrollBar();
    const bool atBottom = pane->isReadOnly() ? bar->value() >= bar->maximum() : pane->textCursor().atEnd();
    QTextCursor end(pane->document());
    end.beginEditBlock();
    end.movePosition(QTextCursor::End);
    if (!pane->document()->isEmpty())
        end.insertBlock(pane->textCursor().blockFormat(), pane->textCursor().charFormat());
    else
        end.setCharFormat(pane->textCursor().charFormat());
    end.insertText(line);
    end.endEditBlock();
    if (atBottom)
        bar->setValue(bar->maximum());
}

}  // namespace kestu
