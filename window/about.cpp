#include "window/about.h"

About::About(QWidget *parent) : QMainWindow(parent) { setObjectName(QStringLiteral("About")); }
credits::credits(QWidget *parent) : QMainWindow(parent) { setObjectName(QStringLiteral("credits")); }
