#include "common/log.h"

#include "kestu.h"

#include <QCoreApplication>
#include <QScrollBar>
#include <QStringList>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QThread>

namespace kestu {

static QStringList &pending()
{
    static QStringList lines;
    return lines;
}

static const int kPendingLimit = 500;  // a runaway writer before the pane cannot grow it for ever

// QTextEdit::append takes a line that looks like markup for rich text, and lines carry names
// from the catalogue, the registry, descriptors and server answers: every line goes in as
// plain text, as its own paragraph, following the end as append does.
static void appendPlain(QTextEdit *pane, const QString &line)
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

void log(const QString &line)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (app && QThread::currentThread() != app->thread()) {
        QMetaObject::invokeMethod(app, [line]() { log(line); }, Qt::QueuedConnection);
        return;
    }
    if (Kestu::te) {
        appendPlain(Kestu::te, line);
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
        appendPlain(Kestu::te, line);
}

}  // namespace kestu
