// Wiring of the rows' buttons to the service operations.
#include "kestu.h"

#include "ui_kestu.h"

void Kestu::connectSignalAndSlot(bool)
{
    for (int i = 0; i < ui->appCount; ++i) {
        // The rows are new objects after each rebuild, so each button gets one connection.
        if (i < ui->startButtons.size() && ui->startButtons[i])
            connect(ui->startButtons[i], &QPushButton::clicked, this, [this, i]() { appStart(i, QStringLiteral("Started")); });
        if (i < ui->stopButtons.size() && ui->stopButtons[i])
            connect(ui->stopButtons[i], &QPushButton::clicked, this, [this, i]() { appStop(i, QStringLiteral("Stopped")); });
        if (i < ui->restartButtons.size() && ui->restartButtons[i])
            connect(ui->restartButtons[i], &QPushButton::clicked, this, [this, i]() { restartApp(i); });
    }
}
