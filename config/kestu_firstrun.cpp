// First-run setup, the auto-installer's scripts and the cron timer.
#include "kestu.h"

#include "common/timing.h"

void Kestu::firstrun() {}
void Kestu::remove_upgrade_php_file() {}

void Kestu::crontimer()
{
    cronTimer = new QTimer(this);
    cronTimer->start(kestu::timing::cronTickMs);
}
