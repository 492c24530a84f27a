#include "services/kesstart.h"

kesstart::kesstart(QWidget *parent) : QMainWindow(parent) {}
kesstart::~kesstart() = default;
