// Operations whose full behaviour arrives with later work. Each does the least the
// start-up sequence needs of it, so every step runs at its place.
#include "kestu.h"

#include "common/log.h"
#include "common/modal.h"
#include "common/timing.h"
#include "platform/platform.h"
#include "ui_kestu.h"

#include <QApplication>


void Kestu::is_os_supported()
{
    if (platform::isSystemSupported())
        return;
    kestu::modal::information(nullptr, QStringLiteral("KESTU"),
                              QStringLiteral("KESTU 4.4 requires macOS 10.15 or later. Found version ")
                                  + platform::systemVersion());
    shut();
    ::exit(1);
}





// Closing the window is a quit request; the window itself never closes.
void Kestu::closeEvent(QCloseEvent *e)
{
    e->ignore();
    QTimer::singleShot(0, this, &Kestu::on_pushButton_3_clicked);
}
