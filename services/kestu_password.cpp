// The administrator password: loaded from the saved-password file or asked for.
#include "kestu.h"

#include "common/log.h"
#include "common/modal.h"
#include "services/macpass.h"
#include "services/password_key.h"

void Kestu::pass_mac() { loadPassword(); }

void Kestu::loadPassword()
{
    const kestu::password::SavedPassword saved = kestu::password::readSavedPassword();
    if (saved.exists) {
        // Whatever the file gives (an empty text when it does not unscramble) is the
        // password; no dialog on this path.
        if (!saved.readable)
            kestu::log("Permission Error.");
        pwd = saved.password;
        return;
    }
    macpass dialog;
    kestu::modal::exec(&dialog);
}

bool Kestu::passwordReadyOrAsk()
{
    if (!pwd.isEmpty())
        return true;
    loadPassword();
    return false;
}
