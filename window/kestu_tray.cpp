// The tray icon and its menu, which is also the dock menu.
#include "kestu.h"

void Kestu::createActions() {}
void Kestu::createTrayIcon() {}
void Kestu::setIcon() {}
