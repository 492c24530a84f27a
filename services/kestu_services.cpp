// Starting, stopping and restarting one service.
#include "kestu.h"

void Kestu::createProcess() {}
