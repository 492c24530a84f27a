#pragma once
// The dock, where the system has one: the one widget the operating system takes from us.
// One implementation per system (dockmenu_<system>.cpp), as in platform/.
class QMenu;

namespace kestu {

// Gives the tray menu to the dock where the system has one (macOS only).
void setDockMenu(QMenu *menu);

}  // namespace kestu
