#include "ui_kestu.h"

// Option page and version pages: built by a later change; until then the pages stay empty.
void Ui_Kestu::createScrollArea3() {}
void Ui_Kestu::createVersionScrollAreas() {}
