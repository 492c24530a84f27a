#pragma once
// Every message box and modal dialog of the program runs through here, so tests can
// answer them (and read what they said) without a person at the screen. A message box
// shows its texts as plain text unless it set Qt::RichText itself.
#include <QMessageBox>
#include <QString>
#include <functional>

class QDialog;

namespace kestu::modal {

// Receives a dialog that is about to run modally and returns its result instead.
// For a message box, press a button with pressButton() and return box->result().
using Handler = std::function<int(QDialog *)>;

void setHandler(Handler handler);  // empty handler: dialogs run for real
bool hasHandler();

// dialog->exec(), or the handler's answer.
int exec(QDialog *dialog);

// Shows the dialog without waiting for it (QDialog::open) and calls `done` with its
// result once it is closed; the dialog is then deleted. The handler, when one is set,
// answers it at once instead. Nothing else is held up while such a dialog is open.
void show(QDialog *dialog, std::function<void(int)> done);

// Presses the button whose text (without '&') or standard role matches; true when found.
bool pressButton(QMessageBox *box, const QString &text);
bool pressButton(QMessageBox *box, QMessageBox::StandardButton button);

// Standard boxes, run through exec().
QMessageBox::StandardButton information(QWidget *parent, const QString &title, const QString &text,
                                        QMessageBox::StandardButtons buttons = QMessageBox::Ok);
QMessageBox::StandardButton warning(QWidget *parent, const QString &title, const QString &text,
                                    QMessageBox::StandardButtons buttons = QMessageBox::Ok);
QMessageBox::StandardButton question(QWidget *parent, const QString &title, const QString &text,
                                     QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

}  // namespace kestu::modal
