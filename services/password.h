#pragma once
// The administrator password the program holds in memory, one copy for every window.
#include <QString>

namespace kestu::password {

QString &value();
// An empty password that sudo accepted (root, NOPASSWD) is a password all the same.
bool &emptyAccepted();
// A password is held: a non-empty one, or an accepted empty one.
bool known();

}  // namespace kestu::password
