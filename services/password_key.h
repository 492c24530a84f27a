#pragma once
// The saved-password file and the key it is scrambled under.
//
// The key is one 64-bit value the writer and the reader share; the deployment
// supplies it. Lookup order: the settings key "PasswordKey" (decimal or 0x-hex),
// else the key file <root>/kestu/data/psd.key, else (only when a file is to be
// written) a random key stored in that key file, readable by its owner only.
#include <QString>
#include <QtGlobal>

namespace kestu::password {

QString savedPasswordFilePath();  // <root>/kestu/data/psd
QString keyFilePath();            // <root>/kestu/data/psd.key

// "18446744073709551615" or "0xFFFFFFFFFFFFFFFF"; surrounding white space allowed.
bool parseKey(const QString &text, quint64 *key);

// The key setting. False when none is available: the setting or key file is present
// but not a 64-bit number (never silently replaced: files written under it would be
// lost), or neither exists and createIfMissing is false or the key file cannot be written.
bool key(quint64 *key, bool createIfMissing);

struct SavedPassword {
    bool exists = false;    // the saved-password file is there
    bool readable = false;  // and could be opened
    bool decoded = false;   // and its last line unscrambled under the key setting
    QString password;       // unscrambled last line; empty when anything failed
};
SavedPassword readSavedPassword();

// Scrambles the password under the key setting (creating a key when none is supplied)
// and replaces the saved-password file. False when nothing was written.
bool writeSavedPassword(const QString &password);

// Replaces a file atomically so that its content is never readable by anyone but its
// owner, not even for a moment (permissions 0600).
bool writeOwnerOnlyFile(const QString &path, const QByteArray &data);

}  // namespace kestu::password
