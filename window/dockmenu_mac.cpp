#include "window/dockmenu.h"

#include <QMenu>

namespace kestu {

void setDockMenu(QMenu *menu)
{
    if (menu)
        menu->setAsDockMenu();
}

}  // namespace kestu
