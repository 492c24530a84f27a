// The status timer's row update: every row follows the process table.
#include "kestu.h"

#include "services/processlisting.h"
#include "ui_kestu.h"

void Kestu::statechange()
{
    const QString listing = getprocess();
    // Entries of one index come last-recorded first, so the row ends on the app's first name.
    for (auto it = processList.constBegin(); it != processList.constEnd(); ++it) {
        const int i = it.key();
        if (i < 0 || i >= ui->appCount || i >= ui->statusLabels.size())
            continue;
        const bool running = kestu::listingHas(listing, it.value());
        if (ui->appTypes[i] == QLatin1String("service")) {
            ui->startButtons[i]->setVisible(!running);
            ui->stopButtons[i]->setVisible(running);
        }
        ui->statusLabels[i]->setText(running ? QStringLiteral("Running") : QStringLiteral("Stopped"));
        ui->statusLabels[i]->setStyleSheet(running ? QStringLiteral("color:green") : QStringLiteral("color:red;"));
    }
}

// ---- pending: the rest of the status timer and the all-services actions ----
#include "common/timing.h"

void Kestu::startApps() {}
void Kestu::shut() {}

void Kestu::time()
{
    statusTimer = new QTimer(this);
    connect(statusTimer, &QTimer::timeout, this, &Kestu::statechange);
    statusTimer->start(kestu::timing::statusTickMs);
}
