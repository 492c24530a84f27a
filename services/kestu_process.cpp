// Process lookup: which services run, from the process table and their pid files.
#include "kestu.h"

void Kestu::getProcessList() {}
QString Kestu::getprocess() { return QString(); }
QStringList Kestu::getRunningApps() { return QStringList(); }
