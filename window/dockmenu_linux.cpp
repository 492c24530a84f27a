#include "window/dockmenu.h"

namespace kestu {

void setDockMenu(QMenu *) {}

}  // namespace kestu
