// The window shell: page switching, tool panels, dragging, and the outside openers.
#include "kestu.h"

void Kestu::on_pushButton_70_clicked(QString, QString) {}
void Kestu::openURL(QString) {}
