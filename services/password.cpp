/*
 * Hands out references to function-local statics, so every caller reads and writes the same
 * storage.
 */
#include "services/password.h"

namespace kestu::password {

QString &value()
{
    static QString pwd;
    return pwd;
}

bool &emptyAccepted()
{
    static bool accepted = false;
    return accepted;
}

bool known() { return !value().isEmpty() || emptyAccepted(); }

}  // namespace kestu::password
