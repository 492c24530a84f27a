// The administrator password: loaded from the saved-password file or asked for.
#include "kestu.h"

void Kestu::pass_mac() {}
