// The installer PHP, the runtime links, and PHP script runs.
#include "kestu.h"

void Kestu::setDefaultPhp() {}
void Kestu::create_shortcut() {}
void Kestu::create_quor_php() {}
