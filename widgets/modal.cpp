/*
 * Runs dialogs modally or opens them without waiting, and lets one process-wide handler answer in
 * place of a person. exec() and show() both settle the text format first and then ask the handler
 * if there is one; the standard boxes get there through runBox(). A handler has to be set before
 * the dialog it should answer is run.
 */
#include "widgets/modal.h"

#include "common/waits.h"

#include <QAbstractButton>
#include <QDialog>
#include <QLabel>
#include <QPushButton>

namespace kestu::modal {

// The static is built on first use, so the order in which source files initialise does not matter.
// An empty function stands for no handler.
static Handler &currentHandler()
{
    static Handler handler;
    return handler;
}

void setHandler(Handler handler) { currentHandler() = std::move(handler); }
bool hasHandler() { return bool(currentHandler()); }

// Box texts carry names from the catalogue, the registry and the services' answers: a box
// shows its text as plain text unless it chose rich text itself (and escaped what it shows).
static void plainUnlessRich(QDialog *dialog)
{
    auto *box = qobject_cast<QMessageBox *>(dialog);
    if (!box)
        return;
    // Under AutoText Qt guesses the format, and a name such as <b>x</b> would show as a bold x. A
    // format the caller chose is kept.
    if (box->textFormat() == Qt::AutoText)
        box->setTextFormat(Qt::PlainText);
    // The informative text has a label of its own with its own format. It is found by Qt's
    // internal object name and exists only once such a text was set, so texts must be set before
    // the box is run.
    if (auto *informative = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel")))
        if (informative->textFormat() == Qt::AutoText)
            informative->setTextFormat(Qt::PlainText);
}

int exec(QDialog *dialog)
{
    plainUnlessRich(dialog);
    WaitScope scope;  // a modal dialog serves events like any wait
    if (currentHandler())
        return currentHandler()(dialog);
    return dialog->exec();
}

// With a handler, `done` runs before this returns; without one it runs later from the event loop,
// so callers must cope with both. The dialog has to be on the heap, since it is deleted here.
void show(QDialog *dialog, std::function<void(int)> done)
{
    plainUnlessRich(dialog);
    if (currentHandler()) {
        const int result = currentHandler()(dialog);
        // Deletion waits for the event loop, so `done` can still read the dialog.
        dialog->deleteLater();
        if (done)
            done(result);
        return;
    }
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, done](int result) {
        dialog->deleteLater();
        if (done)
            done(result);
    });
    dialog->open();
}

bool pressButton(QMessageBox *box, const QString &text)
{
    for (QAbstractButton *b : box->buttons()) {
        // Button texts may carry a shortcut marker: "&Yes" matches "Yes". The rest must match
        // exactly, case included.
        if (b->text().remove(QLatin1Char('&')) == text) {
            b->click();
            return true;
        }
    }
    return false;
}

bool pressButton(QMessageBox *box, QMessageBox::StandardButton button)
{
    if (QAbstractButton *b = box->button(button)) {
        b->click();
        return true;
    }
    return false;
}

static QMessageBox::StandardButton runBox(QMessageBox::Icon icon, QWidget *parent, const QString &title,
                                          const QString &text, QMessageBox::StandardButtons buttons,
                                          QMessageBox::StandardButton defaultButton)
{
    QMessageBox box(icon, title, text, buttons, parent);
    if (defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(defaultButton);
    const int result = exec(&box);
    // The pressed button counts for more than the number returned; the number is used when no
    // button was pressed, as when a handler just returns a value.
    if (box.clickedButton())
        return box.standardButton(box.clickedButton());
    return QMessageBox::StandardButton(result);
}

QMessageBox::StandardButton information(QWidget *parent, const QString &title, const QString &text,
                                        QMessageBox::StandardButtons buttons)
{
    return runBox(QMessageBox::Information, parent, title, text, buttons, QMessageBox::NoButton);
}

QMessageBox::StandardButton warning(QWidget *parent, const QString &title, const QString &text,
                                    QMessageBox::StandardButtons buttons)
{
    return runBox(QMessageBox::Warning, parent, title, text, buttons, QMessageBox::NoButton);
}

QMessageBox::StandardButton question(QWidget *parent, const QString &title, const QString &text,
                                     QMessageBox::StandardButtons buttons,
                                     QMessageBox::StandardButton defaultButton)
{
    return runBox(QMessageBox::Question, parent, title, text, buttons, defaultButton);
}

}  // namespace kestu::modal
