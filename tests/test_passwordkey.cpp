// The key of the saved-password file and the file itself: the key's forms, where it comes
// from, and what is written and read back under it.
#include "files.h"
#include "kestu.h"
#include "scrambledrecords.h"
#include "services/kesstart.h"
#include "services/macpass.h"
#include "services/password_key.h"
#include "services/simplecrypt.h"
#include "testsupport.h"
#include "windowsupport.h"

#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <sys/stat.h>

using kestu::password::readSavedPassword;
using kestu::password::savedPasswordFilePath;
using kestu::password::writeSavedPassword;
using testsupport::unixMode;
using namespace testsupport::scrambled;

// Checks where the key of the saved password comes from and what the password file holds under it.
// The file cases set up a temporary install root, supply a key through the PasswordKey setting,
// through psd.key or not at all, then save a password and read it back, both through the program's
// own loading code and by decrypting the file directly with SimpleCrypt. Kestu::pwd and the
// overrides are static state shared by the cases, so init and cleanup reset them around each data
// row.
class PasswordKeyTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void parseKey_data();
    void parseKey();
    void fileUnderSuppliedKey_data();
    void fileUnderSuppliedKey();
    void generatedKeyFile();
    void unusableKeySettingWritesNothing();
};

// Qt calls this before each test function and, for a data-driven one, before each row, so a
// password loaded by one row cannot make the next one pass.
void PasswordKeyTest::init()
{
    Kestu::pwd.clear();
    Kestu::emptyPasswordAccepted = false;
    SimpleCrypt::setRandomByteOverride(-1);
    macpass::setProbeFoldersOverride({});
}

void PasswordKeyTest::cleanup()
{
    Kestu::pwd.clear();
    Kestu::emptyPasswordAccepted = false;
    Kestu::te = nullptr;
    SimpleCrypt::setRandomByteOverride(-1);
    macpass::setProbeFoldersOverride({});
}

// The value column counts only where ok is true; the refused rows carry 0 as a filler.
void PasswordKeyTest::parseKey_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<quint64>("value");
    QTest::newRow("decimal") << "81985529216486895" << true << quint64(kKey);
    QTest::newRow("hex") << "0x0123456789ABCDEF" << true << quint64(kKey);
    // Blanks and the line end around the number have to be dropped: the key file row of
    // fileUnderSuppliedKey_data ends in a newline too.
    QTest::newRow("hex lower, spaces") << "  0x0123456789abcdef\n" << true << quint64(kKey);
    QTest::newRow("max") << "18446744073709551615" << true << quint64(~0ULL);
    // Zero is a valid key, so failure can be told only by the returned bool, not by the value.
    QTest::newRow("zero") << "0" << true << quint64(0);
    // This is 2^64, one above the largest quint64, and must be refused instead of wrapping to 0.
    // The hex row below, a 1 with sixteen zeros, is the same number.
    QTest::newRow("too big") << "18446744073709551616" << false << quint64(0);
    QTest::newRow("hex too long") << "0x10000000000000000" << false << quint64(0);
    // Wrapped into an unsigned 64-bit value, -1 would pass as the "max" key above.
    QTest::newRow("negative") << "-1" << false << quint64(0);
    QTest::newRow("empty") << "" << false << quint64(0);
    QTest::newRow("bare 0x") << "0x" << false << quint64(0);
    QTest::newRow("words") << "my secret key" << false << quint64(0);
}

void PasswordKeyTest::parseKey()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(quint64, value);
    // No row expects 7, so a parse that reports success without storing a value fails the
    // comparison below.
    quint64 key = 7;
    QCOMPARE(kestu::password::parseKey(text, &key), ok);
    if (ok)
        QCOMPARE(key, value);
}

// An empty column means that this source is not supplied at all: the test then writes no setting
// or no key file.
void PasswordKeyTest::fileUnderSuppliedKey_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("keyFile");
    QTest::newRow("setting, decimal") << "81985529216486895" << QString();
    QTest::newRow("setting, hex") << "0x0123456789ABCDEF" << QString();
    // The keys differ, so if the key file won, the sample made under kKey would not decrypt to
    // "secret".
    QTest::newRow("setting wins over key file") << "0x0123456789ABCDEF" << "0x1111111111111111";
    QTest::newRow("key file") << QString() << "0x0123456789abcdef\n";
}

void PasswordKeyTest::fileUnderSuppliedKey()
{
    QFETCH(QString, setting);
    QFETCH(QString, keyFile);
    testsupport::TempRoot root;
    testsupport::Boxes boxes;
    if (!setting.isEmpty())
        kesstart::_writeSettings("PasswordKey", setting);
    if (!keyFile.isEmpty())
        root.write("/kestu/data/psd.key", keyFile.toLatin1());

    // A file another writer made under the key reads back, by its last line.
    root.write("/kestu/data/psd", QByteArray("leftover line\n") + kVectors[0].base64);
    Kestu::loadPassword();
    QCOMPARE(Kestu::pwd, QString("secret"));
    QVERIFY(boxes.seen.isEmpty());

    // Ours: one line of Base64 without terminator, owner-only, same key.
    const QString password = QString::fromUtf8("n\xc3\xa9w 'pass' \"$HOME\"");
    // The accented letter, the quotes, the space and the dollar sign must survive unchanged, which
    // covers UTF-8 and any quoting or expansion on the way.
    QVERIFY(writeSavedPassword(password));
    QFile f(savedPasswordFilePath());
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray content = f.readAll();
    QVERIFY(!content.contains('\n'));
    QVERIFY(!content.contains(password.toUtf8()));
    // Decrypting with kKey directly shows which key was used; a save and a load that agreed on a
    // wrong key would still pass the round trip below.
    QCOMPARE(SimpleCrypt(kKey).decryptToString(QString::fromLatin1(content)), password);
    QCOMPARE(unixMode(f.fileName()), 0600);
    if (keyFile.isEmpty())
        QVERIFY(!QFileInfo::exists(root.file("/kestu/data/psd.key")));  // nothing generated
    // Without this, a load that did nothing would leave the old value in place and the outcome
    // would say nothing about the file.
    Kestu::pwd.clear();
    Kestu::loadPassword();
    QCOMPARE(Kestu::pwd, password);
}

// With neither a setting nor a key file, the first save has to create psd.key itself, readable by
// the owner only and in a form parseKey accepts.
void PasswordKeyTest::generatedKeyFile()
{
    testsupport::TempRoot root;
    const QString keyPath = root.file("/kestu/data/psd.key");
    QVERIFY(!QFileInfo::exists(keyPath));
    // An earlier file with loose permissions is tightened before the secret goes in.
    root.write("/kestu/data/psd", "old");
    QVERIFY(::chmod(QFile::encodeName(root.file("/kestu/data/psd")).constData(), 0644) == 0);

    QVERIFY(writeSavedPassword("first"));
    QVERIFY(QFileInfo::exists(keyPath));
    QCOMPARE(unixMode(keyPath), 0600);
    QCOMPARE(unixMode(savedPasswordFilePath()), 0600);
    QFile kf(keyPath);
    QVERIFY(kf.open(QIODevice::ReadOnly));
    const QByteArray keyText = kf.readAll();
    // The same QFile is opened again after the second save, and open() fails on a file that is
    // still open.
    kf.close();
    quint64 key = 0;
    QVERIFY(kestu::password::parseKey(QString::fromLatin1(keyText), &key));
    QCOMPARE(readSavedPassword().password, QString("first"));

    // The key stays: a second save reuses it, and the file reads back under it.
    QVERIFY(writeSavedPassword("second"));
    QVERIFY(kf.open(QIODevice::ReadOnly));
    QCOMPARE(kf.readAll(), keyText);
    QFile psd(savedPasswordFilePath());
    QVERIFY(psd.open(QIODevice::ReadOnly));
    // Uses the key parsed before the second save, so a key replaced in between would show up here.
    QCOMPARE(SimpleCrypt(key).decryptToString(QString::fromLatin1(psd.readAll())), QString("second"));

    // Two roots generate different keys.
    testsupport::TempRoot other;
    QVERIFY(writeSavedPassword("first"));
    quint64 otherKey = 0;
    QVERIFY(kestu::password::key(&otherKey, false));
    // A constant built-in key would pass the checks above but make these two equal.
    QVERIFY(otherKey != key);
}

// A key source that is present but unreadable has to make the save fail. Falling through to the
// next source or generating a key would hide the mistake and store the password under a key nobody
// chose.
void PasswordKeyTest::unusableKeySettingWritesNothing()
{
    testsupport::TempRoot root;
    kesstart::_writeSettings("PasswordKey", "not a number");
    QVERIFY(!writeSavedPassword("secret"));
    QVERIFY(!QFileInfo::exists(savedPasswordFilePath()));
    QVERIFY(!QFileInfo::exists(root.file("/kestu/data/psd.key")));

    // A damaged key file is not replaced either: files written under it would be lost.
    kesstart::_writeSettings("PasswordKey", "");
    // The setting is empty now and counts as not supplied, so the save gets as far as the key
    // file.
    root.write("/kestu/data/psd.key", "garbage");
    QVERIFY(!writeSavedPassword("secret"));
    QFile kf(root.file("/kestu/data/psd.key"));
    QVERIFY(kf.open(QIODevice::ReadOnly));
    QCOMPARE(kf.readAll(), QByteArray("garbage"));
}

QTEST_MAIN(PasswordKeyTest)
#include "test_passwordkey.moc"
