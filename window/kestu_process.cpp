// The main window's process questions, handed over to services/processlisting.
#include "kestu.h"

#include "services/processlisting.h"
#include "services/restartrecord.h"
#include "ui_kestu.h"

QString Kestu::getprocess() { return kestu::processListing(iApps); }

bool Kestu::isProcessRunning(QString process_name) { return kestu::processRunning(process_name); }

bool Kestu::status(int index, QString fullName, QString action)
{
    return kestu::reportState(index, fullName, action, kestu::currentStates());
}

QStringList Kestu::getRunningApps() { return kestu::restarts::recordRunningNow(); }

void Kestu::getProcessList()
{
    if (ui)
        kestu::fillProcessMaps(ui->appNames);
}

QJsonArray Kestu::get_default_webserver_process() { return kestu::defaultWebserverProcesses(); }
