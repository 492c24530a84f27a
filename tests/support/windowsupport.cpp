/*
 * Answers modal dialogs through one program-wide handler, so none blocks a test, and loads the
 * images before main() runs. Each dialog is noted in `seen` first; a message box then takes the
 * next queued button text, or Cancel when none is left, and other dialogs go to dialogHandler or
 * are rejected.
 */
#include "windowsupport.h"

#include "widgets/modal.h"
#include "widgets/resources.h"

#include <QDebug>
#include <QDialog>
#include <QMessageBox>

namespace {
// The windows show compiled-in images: every test that links this support has them.
void registerImages() { kestu::initResources(); }
Q_CONSTRUCTOR_FUNCTION(registerImages)
}  // namespace

namespace testsupport {

Boxes::Boxes()
{
    kestu::modal::setHandler([this](QDialog *dialog) -> int {
        if (auto *box = qobject_cast<QMessageBox *>(dialog)) {
            seen.append({box->windowTitle(), box->text(), "QMessageBox"});
            if (!answers.isEmpty()) {
                // The answer is used up even when the box has no such button, so the next box gets
                // the next one.
                const QString a = answers.takeFirst();
                if (!kestu::modal::pressButton(box, a))
                    qWarning() << "no button" << a << "in box" << box->windowTitle();
                return box->result();
            }
            return QMessageBox::Cancel;
        }
        seen.append({dialog->windowTitle(), QString(), dialog->metaObject()->className()});
        if (dialogHandler)
            return dialogHandler(dialog);
        return QDialog::Rejected;
    });
}

Boxes::~Boxes() { kestu::modal::setHandler({}); }

void Boxes::queue(const QString &buttonText) { answers.append(buttonText); }

}  // namespace testsupport
