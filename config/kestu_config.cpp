// Configuration templating, the default and original configuration copies, and the
// watcher that re-applies an edited default copy.
#include "kestu.h"

void Kestu::isConfMissing() {}
void Kestu::start() {}
void Kestu::readtime() {}
void Kestu::stop() {}
void Kestu::change(QString) {}
bool Kestu::checkConf(QString) { return false; }
void Kestu::restoreDefaultConfiguration(int) {}
