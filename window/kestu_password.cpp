// The administrator password: loaded from the saved-password file or asked for.
#include "kestu.h"

#include "common/log.h"
#include "services/macpass.h"
#include "services/password.h"
#include "services/password_key.h"
#include "widgets/modal.h"

bool &Kestu::emptyPasswordAccepted = kestu::password::emptyAccepted();

void Kestu::pass_mac() { loadPassword(); }

void Kestu::loadPassword()
{
    const kestu::password::SavedPassword saved = kestu::password::readSavedPassword();
    if (saved.exists && !saved.readable)
        kestu::log("Permission Error.");
    if (saved.decoded) {
        // Only verified passwords are saved: an empty one is as good as any.
        pwd = saved.password;
        emptyPasswordAccepted = saved.password.isEmpty();
        return;
    }
    // No file, or one that gives nothing (another key, damage): no password, so ask,
    // and a new save replaces the file, rather than leave every start that needs the
    // password doing nothing.
    pwd.clear();
    emptyPasswordAccepted = false;
    macpass dialog;
    kestu::modal::exec(&dialog);
}

bool Kestu::passwordKnown() { return kestu::password::known(); }

bool Kestu::passwordReadyOrAsk()
{
    if (passwordKnown())
        return true;
    loadPassword();
    return false;
}
