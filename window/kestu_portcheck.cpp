// The main window's port-conflict boxes for its start processes' error output.
#include "kestu.h"

#include "common/paths.h"
#include "services/portcheck.h"
#include "ui_kestu.h"
#include "widgets/modal.h"

#include <QMessageBox>
#include <QPointer>

void Kestu::connectPortCheck(int index)
{
    if (index < 0 || index >= startProcesses.size() || !startProcesses[index])
        return;
    QProcess *process = startProcesses[index];
    connect(process, &QProcess::readyReadStandardError, this, [this, index, process]() {
        // After a rebuild the index may name another app's process.
        if (index < startProcesses.size() && startProcesses[index] == process)
            processCheck(index);
    });
}

void Kestu::processCheck(int index)
{
    if (index < 0 || index >= startProcesses.size() || !startProcesses[index])
        return;
    reportPortConflicts(index, takeStartErrorOutput(index));
}

void Kestu::reportPortConflicts(int index, const QString &errorText)
{
    if (!ui || index < 0 || index >= ui->appFullNames.size())
        return;
    // Both ports are read anew: the user may have changed them since the last start.
    const QString mainPort = checkport(kestu::paths::webServerConfig());
    const QString sslPort = checkport(kestu::paths::appFolder(kestu::AppName::known("apache")) + "/etc/extra/httpd-ssl.conf");
    const QString fullName = ui->appFullNames[index];
    for (const QString &port : kestu::conflictingPorts(errorText, mainPort, sslPort)) {
        const QString text = kestu::portConflictText(fullName, port);
        if (!portBoxQueue.contains(text))
            portBoxQueue.append(text);
    }
    // One box at a time; conflicts found while it is open wait their turn.
    if (!portBoxOpen)
        showNextPortBox();
}

void Kestu::showNextPortBox()
{
    if (portBoxQueue.isEmpty())
        return;
    // Not waited for: the polls and the status timer go on updating the other rows while
    // the user reads it.
    portBoxOpen = true;
    auto *box = new QMessageBox(QMessageBox::Critical, QStringLiteral("Error"), portBoxQueue.first(), QMessageBox::Ok);
    QPointer<Kestu> self(this);
    kestu::modal::show(box, [self](int) {
        if (!self)
            return;
        self->portBoxOpen = false;
        if (!self->portBoxQueue.isEmpty())
            self->portBoxQueue.removeFirst();
        self->showNextPortBox();
    });
}
