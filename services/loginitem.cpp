/*
 * Passes login-item calls on to the platform layer; adding, removing and checking all use
 * ownProgram(), so they concern the same item.
 */
#include "services/loginitem.h"

#include "platform/platform.h"

namespace kestu::loginitem {

QString ownProgram() { return platform::loginItemProgram(); }
QStringList items() { return platform::loginItems(); }
bool isPresent() { return listed(items(), ownProgram()); }

bool add(QString *error)
{
    // An item already listed counts as success, and error stays untouched.
    if (isPresent())
        return true;
    return platform::addLoginItem(ownProgram(), error);
}

bool remove(QString *error) { return platform::removeLoginItem(ownProgram(), error); }

}  // namespace kestu::loginitem
