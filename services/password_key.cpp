/*
 * Turns the held password into a scrambled record on disk and back. Writer and reader both take
 * their number from key(), which tries the setting, then the key file, and creates a key only for
 * the writer. The record and a new key file both go through writeOwnerOnlyFile(), so the
 * permissions are narrowed before any content lands. Failures come back as false or as unset
 * flags.
 */
#include "services/password_key.h"

#include "common/globals.h"
#include "common/jsonfile.h"
#include "common/paths.h"
#include "common/settings.h"
#include "services/simplecrypt.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTextStream>
#include <QtDebug>

namespace kestu::password {

static constexpr QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner;

QString savedPasswordFilePath() { return kestu::paths::dataFile(QStringLiteral("psd")); }
QString keyFilePath() { return kestu::paths::dataFile(QStringLiteral("psd.key")); }

bool parseKey(const QString &text, quint64 *key)
{
    const QString t = text.trimmed();
    // A sign is refused before the number parser sees it, here and again after the prefix, so "-1"
    // and "0x-1" both fail.
    if (t.isEmpty() || t.startsWith('-') || t.startsWith('+'))
        return false;
    bool ok = false;
    quint64 value = 0;
    if (t.startsWith("0x", Qt::CaseInsensitive)) {
        const QString digits = t.mid(2);
        if (digits.isEmpty() || digits.startsWith('-') || digits.startsWith('+'))
            return false;
        value = digits.toULongLong(&ok, 16);
    } else {
        value = t.toULongLong(&ok, 10);
    }
    // On failure the caller's variable keeps its old value; a null pointer just tests the text.
    if (ok && key)
        *key = value;
    return ok;
}

bool writeOwnerOnlyFile(const QString &path, const QByteArray &data)
{
    // The atomic writer keeps the permissions of an existing file, so make sure the
    // file is there and owner-only before the content is written.
    QFile target(path);
    if (!target.exists()) {
        // NewOnly makes the open fail if the file appeared after the exists() test.
        if (!target.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return false;
        target.close();
    }
    if (!target.setPermissions(ownerOnly))
        return false;
    if (!kestu::writeFileAtomic(path, data))
        return false;
    return QFile::setPermissions(path, ownerOnly);
}

bool key(quint64 *key, bool createIfMissing)
{
    const QString setting = kestu::settings::read("PasswordKey");
    // A setting of blanks counts as absent and falls through to the key file; any other text
    // settles the matter, good or bad.
    if (!setting.trimmed().isEmpty()) {
        if (parseKey(setting, key))
            return true;
        qWarning() << "The setting PasswordKey is not a 64-bit number.";
        return false;
    }

    const QString keyFile = keyFilePath();
    if (QFileInfo::exists(keyFile)) {
        QFile f(keyFile);
        if (f.open(QIODevice::ReadOnly) && parseKey(QString::fromLatin1(f.readAll()), key))
            return true;
        qWarning() << "The password key file cannot be read:" << keyFile;
        return false;
    }

    if (!createIfMissing)
        return false;
    const quint64 generated = QRandomGenerator::system()->generate64();
    // Padded to 16 digits: 0xabc is stored as "0x0000000000000abc" and a newline, which parseKey()
    // trims on the next read.
    const QByteArray text = "0x" + QByteArray::number(generated, 16).rightJustified(16, '0') + '\n';
    if (!writeOwnerOnlyFile(keyFile, text))
        return false;
    // Handed out only once stored, so nothing is scrambled under a key that was lost.
    if (key)
        *key = generated;
    return true;
}

SavedPassword readSavedPassword()
{
    SavedPassword result;
    const QString path = savedPasswordFilePath();
    result.exists = QFileInfo::exists(path);
    if (!result.exists)
        return result;

    QString lastLine;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        result.readable = true;
        QTextStream in(&file);
        in.setCodec("UTF-8");
        // Each pass overwrites the one before, so the final line remains; an empty file leaves an
        // empty string.
        while (!in.atEnd())
            lastLine = in.readLine();
        file.close();
    }

    quint64 k = 0;
    // Reading never creates a key: a new random one could not unscramble a record written earlier.
    if (!key(&k, false))
        return result;
    SimpleCrypt crypt(k);
    // A record too short to be one leaves the result code alone: start from a failure.
    crypt.resultCode = SimpleCrypt::ErrorUnknownVersion;
    result.password = crypt.decryptToString(lastLine);
    result.decoded = result.readable && crypt.resultCode == SimpleCrypt::ErrorNoError;
    if (!result.decoded)
        result.password.clear();
    return result;
}

bool writeSavedPassword(const QString &password)
{
    quint64 k = 0;
    if (!key(&k, true))
        return false;
    const QString text = SimpleCrypt(k).encryptToString(password);
    // No record came out, so stop before the existing file is touched.
    if (text.isEmpty())
        return false;
    return writeOwnerOnlyFile(savedPasswordFilePath(), text.toLatin1());
}

}  // namespace kestu::password
