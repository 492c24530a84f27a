// The password scrambler, the saved-password file and its key, the password dialog
// and its verification through sudo.
#include "kestu.h"
#include "services/kesstart.h"
#include "services/macpass.h"
#include "services/password_key.h"
#include "services/simplecrypt.h"
#include "testsupport.h"

#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTextEdit>
#include <QtTest>

#include <sys/stat.h>

using kestu::password::readSavedPassword;
using kestu::password::savedPasswordFilePath;
using kestu::password::writeSavedPassword;

static const quint64 kKey = 0x0123456789ABCDEFULL;
// The file's mode bits as the system keeps them.
static int unixMode(const QString &path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// Records below were made outside this code base: a short Python script followed the
// record layout by hand (version 3, flags, then the body random byte + check + data,
// each byte XOR key byte (i mod 8) XOR the previous scrambled byte; check = CRC-16/X-25
// big-endian, verified against its standard value 0x906E for "123456789", or SHA-1;
// compressed data = 4-byte big-endian length + zlib level 9) and printed the Base64.
struct Vector {
    const char *name;
    quint64 key;
    int randomByte;
    int compression;
    int integrity;
    QString text;
    const char *base64;
};
static const Vector kVectors[] = {
    {"checksum", kKey, 0x5A, SimpleCrypt::CompressionAuto, SimpleCrypt::ProtectionChecksum, "secret",
     "AwK1Zt4kJgBRNa4="},
    {"empty", kKey, 0x00, SimpleCrypt::CompressionAuto, SimpleCrypt::ProtectionChecksum, "", "AwLvIok="},
    {"unicode", kKey, 0xC3, SimpleCrypt::CompressionAuto, SimpleCrypt::ProtectionChecksum,
     QString::fromUtf8("p\xc3\xa4ssw\xc3\xb6rd \xe2\x82\xac"), "AwIsIbhB5QRUJr6wrVZVMPFyMQ=="},
    {"sha1", kKey, 0x11, SimpleCrypt::CompressionAuto, SimpleCrypt::ProtectionHash, "secret",
     "AwT+1pTnm31AjHlcuETpBmIs+VLGStnvqctW/iE="},
    {"no check", kKey, 0x22, SimpleCrypt::CompressionAuto, SimpleCrypt::ProtectionNone, "secret", "AwDNc71XQmI1"},
    {"compressed", kKey, 0x33, SimpleCrypt::CompressionAlways, SimpleCrypt::ProtectionChecksum, "secret",
     "AwPc1h6X8LWQ6dw63xtSXVNTvHkDiGg="},
    {"key zero", 0, 0x5A, SimpleCrypt::CompressionAuto, SimpleCrypt::ProtectionChecksum, "secret",
     "AwJaRFckQSJQNUE="},
};

// A stand-in "sudo" first on PATH: records its arguments, accepts only the password in
// the expected-password file on its standard input, then runs the command after "--".
class FakeSudo
{
public:
    explicit FakeSudo(const QString &password) : oldPath(qgetenv("PATH"))
    {
        QFile expected(dir.path() + "/expected");
        expected.open(QIODevice::WriteOnly);
        expected.write(password.toUtf8());
        expected.close();
        testsupport::writeScript(dir.path() + "/bin/sudo",
                                 "#!/bin/sh\n"
                                 "printf '%s\\n' \"$*\" >> '" + recordPath().toUtf8() + "'\n"
                                 "[ \"$#\" -eq 1 ] && [ \"$1\" = \"-k\" ] && exit 0\n"
                                 "[ -e '" + slowPath().toUtf8() + "' ] && exec sleep 5\n"
                                 "IFS= read -r pw || exit 1\n"
                                 "[ \"$pw\" = \"$(cat '" + dir.path().toUtf8() + "/expected')\" ] || exit 1\n"
                                 "while [ \"$#\" -gt 0 ] && [ \"$1\" != \"--\" ]; do shift; done\n"
                                 "[ \"$#\" -gt 0 ] && shift\n"
                                 "exec \"$@\"\n");
        qputenv("PATH", (dir.path() + "/bin:").toUtf8() + oldPath);
    }
    ~FakeSudo() { qputenv("PATH", oldPath); }
    QString recordPath() const { return dir.path() + "/args"; }
    QString slowPath() const { return dir.path() + "/slow"; }
    void makeSlow() const { QFile(slowPath()).open(QIODevice::WriteOnly); }
    QString recorded() const
    {
        QFile f(recordPath());
        if (!f.open(QIODevice::ReadOnly))
            return QString();
        return QString::fromUtf8(f.readAll());
    }
    // Probe runs only (the cache-dropping "sudo -k" is started detached and may land late).
    QStringList probeRuns() const
    {
        QStringList runs;
        for (const QString &line : recorded().split('\n', Qt::SkipEmptyParts))
            if (line != "-k")
                runs.append(line);
        return runs;
    }

private:
    QTemporaryDir dir;
    QByteArray oldPath;
};

class PasswordTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void knownAnswers_data();
    void knownAnswers();
    void roundTrips_data();
    void roundTrips();
    void compressionChoices();
    void randomByteChangesEveryScrambledByte();
    void failures_data();
    void failures();
    void everyDataByteIsChecked();

    void parseKey_data();
    void parseKey();
    void fileUnderSuppliedKey_data();
    void fileUnderSuppliedKey();
    void generatedKeyFile();
    void unusableKeySettingWritesNothing();
    void loaderAsksWhenTheSavedFileGivesNothing_data();
    void loaderAsksWhenTheSavedFileGivesNothing();
    void loaderReportsUnreadableFile();
    void acceptedEmptyPasswordIsKept();
    void sudoMissingIsSaid();
    void passwordReadyOrAsk();

    void dialogForm();
    void probeKeepsPasswordOffTheCommandLine();
    void rightPasswordAcceptedAndSaved();
    void rightPasswordNotSavedWhenUnticked();
    void secondProbeWhenFirstFolderFails();
    void wrongPasswordRefusedThenRetry();
    void hangingProbeCountsAsFailure();
    void cancelLeavesPasswordEmpty();

private:
    static QWidget *child(QDialog *d, const char *name) { return d->findChild<QWidget *>(name); }
    template <class T> static T *child(QDialog *d, const char *name) { return d->findChild<T *>(name); }
    static void checkForm(QDialog *d, bool userSet);
    static void answerDialog(testsupport::Boxes &boxes, const QString &password, bool save);
};

void PasswordTest::init()
{
    Kestu::pwd.clear();
    Kestu::emptyPasswordAccepted = false;
    SimpleCrypt::setRandomByteOverride(-1);
    macpass::setProbeFoldersOverride({});
}

void PasswordTest::cleanup()
{
    Kestu::pwd.clear();
    Kestu::emptyPasswordAccepted = false;
    Kestu::te = nullptr;
    SimpleCrypt::setRandomByteOverride(-1);
    macpass::setProbeFoldersOverride({});
}

// ---- scrambler ----

void PasswordTest::knownAnswers_data()
{
    QTest::addColumn<int>("index");
    for (int i = 0; i < int(sizeof kVectors / sizeof kVectors[0]); ++i)
        QTest::newRow(kVectors[i].name) << i;
}

void PasswordTest::knownAnswers()
{
    QFETCH(int, index);
    const Vector &v = kVectors[index];

    SimpleCrypt reader(v.key);
    reader.resultCode = 99;
    QCOMPARE(reader.decryptToString(QString::fromLatin1(v.base64)), v.text);
    QCOMPARE(reader.resultCode, int(SimpleCrypt::ErrorNoError));

    // Our writer produces the same bytes. The compressed row is left to the reader:
    // zlib's exact output may vary between library versions.
    if (v.compression == SimpleCrypt::CompressionAlways)
        return;
    SimpleCrypt::setRandomByteOverride(v.randomByte);
    SimpleCrypt writer(v.key);
    writer.compressionChoice = v.compression;
    writer.integrityChoice = v.integrity;
    QCOMPARE(writer.encryptToString(v.text), QString::fromLatin1(v.base64));
    QCOMPARE(writer.resultCode, int(SimpleCrypt::ErrorNoError));
}

void PasswordTest::roundTrips_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("integrity");
    QTest::newRow("empty") << QString() << int(SimpleCrypt::ProtectionChecksum);
    QTest::newRow("ascii") << "p@ss w0rd'\"$`\\" << int(SimpleCrypt::ProtectionChecksum);
    QTest::newRow("unicode") << QString::fromUtf8("\xe5\xaf\x86\xe7\xa0\x81 \xf0\x9f\x94\x91 \xc3\xa9")
                             << int(SimpleCrypt::ProtectionChecksum);
    QTest::newRow("long") << QString("correct horse battery staple ").repeated(400)
                          << int(SimpleCrypt::ProtectionChecksum);
    QTest::newRow("long sha1") << QString("correct horse battery staple ").repeated(400)
                               << int(SimpleCrypt::ProtectionHash);
    QTest::newRow("unicode no check") << QString::fromUtf8("\xc3\xa4\xc3\xb6\xc3\xbc") << int(SimpleCrypt::ProtectionNone);
}

void PasswordTest::roundTrips()
{
    QFETCH(QString, text);
    QFETCH(int, integrity);
    SimpleCrypt writer(kKey);
    writer.integrityChoice = integrity;
    const QString base64 = writer.encryptToString(text);
    QVERIFY(!base64.isEmpty());
    QVERIFY(!base64.contains('\n'));
    QVERIFY(!base64.contains(text.isEmpty() ? QString("\x01") : text));

    SimpleCrypt reader(kKey);
    QCOMPARE(reader.decryptToString(base64), text);
    QCOMPARE(reader.resultCode, int(SimpleCrypt::ErrorNoError));
    QCOMPARE(reader.decryptToByteArray(writer.encryptToByteArray(text)), text.toUtf8());

    const QByteArray record = QByteArray::fromBase64(base64.toLatin1());
    QCOMPARE(record.at(0), char(3));
    const int utf8 = text.toUtf8().size();
    if (integrity == SimpleCrypt::ProtectionChecksum && utf8 < 20) {
        // A short text does not compress: 5 + n bytes, flags "checksum".
        QCOMPARE(record.size(), 5 + utf8);
        QCOMPARE(record.at(1), char(SimpleCrypt::FlagChecksum));
    }
    if (utf8 > 1000)
        QVERIFY2(record.at(1) & SimpleCrypt::FlagCompression, "a long repetitive text is stored compressed");
    if (text.isEmpty())
        QCOMPARE(base64.size(), 8);
}

void PasswordTest::compressionChoices()
{
    SimpleCrypt always(kKey);
    always.compressionChoice = SimpleCrypt::CompressionAlways;
    const QByteArray grown = always.encryptToByteArray(QString("abc"));
    QCOMPARE(grown.at(1), char(SimpleCrypt::FlagCompression | SimpleCrypt::FlagChecksum));
    QVERIFY(grown.size() > 5 + 3);
    QCOMPARE(SimpleCrypt(kKey).decryptToString(grown), QString("abc"));

    SimpleCrypt automatic(kKey);
    QCOMPARE(automatic.encryptToByteArray(QString("abc")).at(1), char(SimpleCrypt::FlagChecksum));

    SimpleCrypt never(kKey);
    never.compressionChoice = SimpleCrypt::CompressionNever;
    const QString longText = QString("a").repeated(5000);
    const QByteArray plain = never.encryptToByteArray(longText);
    QCOMPARE(plain.at(1), char(SimpleCrypt::FlagChecksum));
    QCOMPARE(plain.size(), 5 + 5000);
    QCOMPARE(SimpleCrypt(kKey).decryptToString(plain), longText);
}

void PasswordTest::randomByteChangesEveryScrambledByte()
{
    SimpleCrypt::setRandomByteOverride(0x00);
    const QByteArray a = SimpleCrypt(kKey).encryptToByteArray(QString("same text"));
    SimpleCrypt::setRandomByteOverride(0xFF);
    const QByteArray b = SimpleCrypt(kKey).encryptToByteArray(QString("same text"));
    QCOMPARE(a.size(), b.size());
    QCOMPARE(a.left(2), b.left(2));
    for (int i = 2; i < a.size(); ++i)
        QVERIFY2(a.at(i) != b.at(i), qPrintable(QString("byte %1").arg(i)));
    QCOMPARE(SimpleCrypt(kKey).decryptToString(a), QString("same text"));
    QCOMPARE(SimpleCrypt(kKey).decryptToString(b), QString("same text"));

    // Without the override, records of one text differ from call to call.
    SimpleCrypt::setRandomByteOverride(-1);
    QSet<QByteArray> records;
    for (int i = 0; i < 20; ++i)
        records.insert(SimpleCrypt(kKey).encryptToByteArray(QString("same text")));
    QVERIFY(records.size() > 1);
}

void PasswordTest::failures_data()
{
    QTest::addColumn<bool>("withKey");
    QTest::addColumn<QString>("input");
    QTest::addColumn<int>("code");  // -1: left as it was
    const QString good = QString::fromLatin1(kVectors[0].base64);
    QByteArray version2 = QByteArray::fromBase64(good.toLatin1());
    version2[0] = 2;
    QTest::newRow("no key") << false << good << int(SimpleCrypt::ErrorNoKeySet);
    QTest::newRow("wrong key") << true << SimpleCrypt(kKey + 1).encryptToString(QString("secret"))
                               << int(SimpleCrypt::ErrorIntegrityFailed);
    QTest::newRow("version 2") << true << QString::fromLatin1(version2.toBase64())
                               << int(SimpleCrypt::ErrorUnknownVersion);
    QTest::newRow("not a record") << true << QString("hello world, no base64 here!")
                                  << int(SimpleCrypt::ErrorUnknownVersion);
    QTest::newRow("one byte") << true << QString("Aw==") << -1;
    QTest::newRow("two bytes") << true << QString("AwI=") << -1;
    QTest::newRow("empty") << true << QString() << -1;
    QTest::newRow("truncated to 3 bytes") << true << QString::fromLatin1(QByteArray::fromBase64(good.toLatin1()).left(3).toBase64())
                                          << int(SimpleCrypt::ErrorIntegrityFailed);
    QTest::newRow("truncated by one") << true << QString::fromLatin1(QByteArray::fromBase64(good.toLatin1()).chopped(1).toBase64())
                                      << int(SimpleCrypt::ErrorIntegrityFailed);
    QTest::newRow("sha1 truncated") << true
                                    << QString::fromLatin1(QByteArray::fromBase64(kVectors[3].base64).left(12).toBase64())
                                    << int(SimpleCrypt::ErrorIntegrityFailed);
}

void PasswordTest::failures()
{
    QFETCH(bool, withKey);
    QFETCH(QString, input);
    QFETCH(int, code);
    SimpleCrypt crypt;
    if (withKey)
        crypt.setKey(kKey);
    crypt.resultCode = 42;
    const QString text = crypt.decryptToString(input);
    QVERIFY(text.isEmpty());
    QVERIFY(text.isNull());
    QCOMPARE(crypt.resultCode, code == -1 ? 42 : code);
    if (!withKey) {
        QVERIFY(crypt.encryptToString(QString("x")).isNull());
        QCOMPARE(crypt.resultCode, int(SimpleCrypt::ErrorNoKeySet));
    }
}

void PasswordTest::everyDataByteIsChecked()
{
    const QByteArray record = SimpleCrypt(kKey).encryptToByteArray(QString("a longer password"));
    // Offset 2 is the random byte, 3 and 4 the checksum: changing any byte from the
    // scrambled body's fourth byte on must be caught.
    for (int i = 5; i < record.size(); ++i) {
        for (char flip : {char(0x01), char(0x80), char(0xFF)}) {
            QByteArray damaged = record;
            damaged[i] = char(damaged.at(i) ^ flip);
            SimpleCrypt crypt(kKey);
            QVERIFY(crypt.decryptToByteArray(damaged).isEmpty());
            QCOMPARE(crypt.resultCode, int(SimpleCrypt::ErrorIntegrityFailed));
        }
    }
}

// ---- key and saved-password file ----

void PasswordTest::parseKey_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<quint64>("value");
    QTest::newRow("decimal") << "81985529216486895" << true << quint64(kKey);
    QTest::newRow("hex") << "0x0123456789ABCDEF" << true << quint64(kKey);
    QTest::newRow("hex lower, spaces") << "  0x0123456789abcdef\n" << true << quint64(kKey);
    QTest::newRow("max") << "18446744073709551615" << true << quint64(~0ULL);
    QTest::newRow("zero") << "0" << true << quint64(0);
    QTest::newRow("too big") << "18446744073709551616" << false << quint64(0);
    QTest::newRow("hex too long") << "0x10000000000000000" << false << quint64(0);
    QTest::newRow("negative") << "-1" << false << quint64(0);
    QTest::newRow("empty") << "" << false << quint64(0);
    QTest::newRow("bare 0x") << "0x" << false << quint64(0);
    QTest::newRow("words") << "my secret key" << false << quint64(0);
}

void PasswordTest::parseKey()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(quint64, value);
    quint64 key = 7;
    QCOMPARE(kestu::password::parseKey(text, &key), ok);
    if (ok)
        QCOMPARE(key, value);
}

void PasswordTest::fileUnderSuppliedKey_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("keyFile");
    QTest::newRow("setting, decimal") << "81985529216486895" << QString();
    QTest::newRow("setting, hex") << "0x0123456789ABCDEF" << QString();
    QTest::newRow("setting wins over key file") << "0x0123456789ABCDEF" << "0x1111111111111111";
    QTest::newRow("key file") << QString() << "0x0123456789abcdef\n";
}

void PasswordTest::fileUnderSuppliedKey()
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
    QVERIFY(writeSavedPassword(password));
    QFile f(savedPasswordFilePath());
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray content = f.readAll();
    QVERIFY(!content.contains('\n'));
    QVERIFY(!content.contains(password.toUtf8()));
    QCOMPARE(SimpleCrypt(kKey).decryptToString(QString::fromLatin1(content)), password);
    QCOMPARE(unixMode(f.fileName()), 0600);
    if (keyFile.isEmpty())
        QVERIFY(!QFileInfo::exists(root.file("/kestu/data/psd.key")));  // nothing generated
    Kestu::pwd.clear();
    Kestu::loadPassword();
    QCOMPARE(Kestu::pwd, password);
}

void PasswordTest::generatedKeyFile()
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
    QCOMPARE(SimpleCrypt(key).decryptToString(QString::fromLatin1(psd.readAll())), QString("second"));

    // Two roots generate different keys.
    testsupport::TempRoot other;
    QVERIFY(writeSavedPassword("first"));
    quint64 otherKey = 0;
    QVERIFY(kestu::password::key(&otherKey, false));
    QVERIFY(otherKey != key);
}

void PasswordTest::unusableKeySettingWritesNothing()
{
    testsupport::TempRoot root;
    kesstart::_writeSettings("PasswordKey", "not a number");
    QVERIFY(!writeSavedPassword("secret"));
    QVERIFY(!QFileInfo::exists(savedPasswordFilePath()));
    QVERIFY(!QFileInfo::exists(root.file("/kestu/data/psd.key")));

    // A damaged key file is not replaced either: files written under it would be lost.
    kesstart::_writeSettings("PasswordKey", "");
    root.write("/kestu/data/psd.key", "garbage");
    QVERIFY(!writeSavedPassword("secret"));
    QFile kf(root.file("/kestu/data/psd.key"));
    QVERIFY(kf.open(QIODevice::ReadOnly));
    QCOMPARE(kf.readAll(), QByteArray("garbage"));
}

void PasswordTest::loaderAsksWhenTheSavedFileGivesNothing_data()
{
    QTest::addColumn<QByteArray>("content");
    const QByteArray good = kVectors[0].base64;
    QTest::newRow("wrong key") << SimpleCrypt(kKey ^ 1).encryptToString(QString("secret")).toLatin1();
    QTest::newRow("corrupt") << QByteArray(good).replace(5, 3, "zzz");
    QTest::newRow("truncated") << good.left(6);
    QTest::newRow("two characters") << good.left(2);
    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("good line then garbage") << good + "\ngarbage";
    QTest::newRow("trailing empty line") << good + "\n\n";
}

void PasswordTest::loaderAsksWhenTheSavedFileGivesNothing()
{
    QFETCH(QByteArray, content);
    testsupport::TempRoot root;
    testsupport::Boxes boxes;
    QTextEdit pane;
    Kestu::te = &pane;
    kesstart::_writeSettings("PasswordKey", "0x0123456789ABCDEF");
    root.write("/kestu/data/psd", content);
    FakeSudo sudo("fresh");
    macpass::setProbeFoldersOverride({root.path()});
    Kestu::pwd = "stale";
    Kestu::loadPassword();
    // No password, so the dialog asks; cancelled, nothing is known.
    QCOMPARE(boxes.seen.size(), 1);
    QCOMPARE(boxes.seen.at(0).className, QString("macpass"));
    QVERIFY(Kestu::pwd.isEmpty());
    QVERIFY(!Kestu::passwordKnown());
    QVERIFY(pane.toPlainText().isEmpty());

    // A verified password saved from the dialog replaces the file.
    answerDialog(boxes, "fresh", true);
    Kestu::loadPassword();
    QCOMPARE(Kestu::pwd, QString("fresh"));
    QCOMPARE(readSavedPassword().password, QString("fresh"));
    Kestu::pwd.clear();
    Kestu::loadPassword();
    QCOMPARE(Kestu::pwd, QString("fresh"));
    QCOMPARE(boxes.seen.size(), 2);  // the file answered
}

void PasswordTest::loaderReportsUnreadableFile()
{
    testsupport::TempRoot root;
    testsupport::Boxes boxes;
    QTextEdit pane;
    Kestu::te = &pane;
    // A folder in the file's place exists but cannot be opened as a file (unlike a
    // mode-000 file, this holds when the tests run as root).
    QVERIFY(QDir().mkpath(savedPasswordFilePath()));
    Kestu::pwd = "stale";
    Kestu::loadPassword();
    QVERIFY(Kestu::pwd.isEmpty());
    QCOMPARE(pane.toPlainText(), QString("Permission Error."));
    QCOMPARE(boxes.seen.size(), 1);
    QCOMPARE(boxes.seen.at(0).className, QString("macpass"));
}

void PasswordTest::acceptedEmptyPasswordIsKept()
{
    // sudo lets this user through without a password (root, NOPASSWD).
    testsupport::TempRoot root;
    testsupport::Boxes boxes;
    FakeSudo sudo("");
    macpass::setProbeFoldersOverride({root.path()});
    answerDialog(boxes, "", true);
    Kestu::pwd.clear();
    Kestu::emptyPasswordAccepted = false;
    QVERIFY(!Kestu::passwordReadyOrAsk());  // asks once
    QCOMPARE(boxes.seen.size(), 1);
    QVERIFY(Kestu::passwordKnown());
    QVERIFY(Kestu::passwordReadyOrAsk());  // and not again
    QCOMPARE(boxes.seen.size(), 1);

    // Saved, it reads back as a password on the next start.
    Kestu::emptyPasswordAccepted = false;
    Kestu::loadPassword();
    QVERIFY(Kestu::passwordKnown());
    QVERIFY(Kestu::pwd.isEmpty());
    QCOMPARE(boxes.seen.size(), 1);
    Kestu::emptyPasswordAccepted = false;
}

void PasswordTest::sudoMissingIsSaid()
{
    testsupport::TempRoot root;
    testsupport::Boxes boxes;
    QTemporaryDir emptyBin;
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", emptyBin.path().toUtf8());
    answerDialog(boxes, "anything", false);
    Kestu::pwd.clear();
    Kestu::loadPassword();
    qputenv("PATH", oldPath);
    QCOMPARE(boxes.seen.size(), 2);
    QCOMPARE(boxes.seen.at(1).text, QString("sudo is not installed, so the password cannot be checked."));
    QVERIFY(!Kestu::passwordKnown());
}

void PasswordTest::passwordReadyOrAsk()
{
    testsupport::TempRoot root;
    testsupport::Boxes boxes;
    Kestu::pwd = "known";
    QVERIFY(Kestu::passwordReadyOrAsk());
    QVERIFY(boxes.seen.isEmpty());

    // Empty with a saved file: the loader fills it, the request still ends.
    kesstart::_writeSettings("PasswordKey", "0x0123456789ABCDEF");
    root.write("/kestu/data/psd", kVectors[0].base64);
    Kestu::pwd.clear();
    QVERIFY(!Kestu::passwordReadyOrAsk());
    QCOMPARE(Kestu::pwd, QString("secret"));
    QVERIFY(boxes.seen.isEmpty());

    // Empty without a file: the dialog comes up.
    QFile::remove(savedPasswordFilePath());
    Kestu::pwd.clear();
    QVERIFY(!Kestu::passwordReadyOrAsk());
    QCOMPARE(boxes.seen.size(), 1);
    QCOMPARE(boxes.seen.at(0).className, QString("macpass"));
    QVERIFY(Kestu::pwd.isEmpty());
}

// ---- dialog ----

void PasswordTest::answerDialog(testsupport::Boxes &boxes, const QString &password, bool save)
{
    boxes.dialogHandler = [password, save](QDialog *d) {
        child<QLineEdit>(d, "lineEdit_2")->setText(password);
        child<QCheckBox>(d, "checkBox")->setChecked(save);
        child<QPushButton>(d, "pushButton_3")->click();
        return d->result();
    };
}

void PasswordTest::checkForm(QDialog *d, bool userSet)
{
    QCOMPARE(d->objectName(), QString("macpass"));
    QCOMPARE(d->size(), QSize(382, 177));
    QCOMPARE(d->styleSheet(), QString("background-color:rgb(35, 35, 31);"));
    QCOMPARE(d->windowTitle(), QString("Dialog"));
    QVERIFY(d->windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(d->windowFlags() & Qt::WindowType_Mask, Qt::Window);
    QCOMPARE(d->windowModality(), Qt::WindowModal);

    auto *frame = child<QFrame>(d, "frame");
    QVERIFY(frame);
    QCOMPARE(frame->parentWidget(), d);
    QCOMPARE(frame->geometry(), QRect(1, 1, 380, 175));
    QCOMPARE(frame->frameShape(), QFrame::StyledPanel);
    QCOMPARE(frame->frameShadow(), QFrame::Raised);
    QVERIFY(!frame->autoFillBackground());

    const struct {
        const char *name, *className;
        QRect geometry;
        const char *text;
    } widgets[] = {
        {"pushButton_3", "QPushButton", {280, 140, 80, 30}, "OK"},
        {"label_4", "QLabel", {20, 5, 380, 30}, nullptr},
        {"pushButton_2", "QPushButton", {180, 140, 80, 25}, "Cancel"},
        {"label_3", "QLabel", {20, 50, 80, 80}, ""},
        {"checkBox", "QCheckBox", {120, 100, 200, 25}, "Save Authentication details."},
        {"label_2", "QLabel", {122, 40, 40, 25}, "Name:"},
        {"lineEdit", "QLineEdit", {190, 40, 160, 25}, nullptr},
        {"lineEdit_2", "QLineEdit", {190, 70, 160, 25}, ""},
        {"label", "QLabel", {120, 70, 64, 25}, "Password:"},
    };
    for (const auto &w : widgets) {
        QWidget *widget = child(d, w.name);
        QVERIFY2(widget, w.name);
        QCOMPARE(widget->metaObject()->className(), w.className);
        QCOMPARE(widget->parentWidget(), frame);
        QCOMPARE(widget->geometry(), w.geometry);
        if (!w.text)
            continue;
        QString text;
        if (auto *b = qobject_cast<QAbstractButton *>(widget))
            text = b->text();
        else if (auto *l = qobject_cast<QLabel *>(widget))
            text = l->text();
        else if (auto *e = qobject_cast<QLineEdit *>(widget))
            text = e->text();
        QCOMPARE(text, QString(w.text));
    }
    QVERIFY(child<QPushButton>(d, "pushButton_3")->isFlat());
    QVERIFY(child<QPushButton>(d, "pushButton_2")->isFlat());
    QVERIFY(child<QPushButton>(d, "pushButton_3")->styleSheet().startsWith("QPushButton#pushButton_3 {"));
    QVERIFY(child<QLabel>(d, "label_3")->hasScaledContents());
    QVERIFY(!child<QCheckBox>(d, "checkBox")->isChecked());
    QCOMPARE(child<QLineEdit>(d, "lineEdit_2")->echoMode(), QLineEdit::Password);
    QCOMPARE(child<QLineEdit>(d, "lineEdit_2")->minimumSize(), QSize(20, 25));
    QCOMPARE(child<QLineEdit>(d, "lineEdit")->minimumSize(), QSize(0, 25));
    QCOMPARE(child<QLineEdit>(d, "lineEdit")->text(), userSet ? QString("alice") : QString());
    QCOMPARE(d->focusWidget(), child(d, "pushButton_3"));

    auto *heading = child<QLabel>(d, "label_4");
    QTextDocument doc;
    doc.setHtml(heading->text());
    QCOMPARE(doc.toPlainText(),
             QString("Type your password to allow Kestu to make\n changes."));
    QVERIFY(heading->text().contains("font-size:12.25pt; font-weight:600;"));
    QVERIFY(heading->text().contains("font-family:'MS Shell Dlg 2'; font-size:10.25pt; font-weight:400;"));
}

void PasswordTest::dialogForm()
{
    testsupport::TempRoot root;
    testsupport::Boxes boxes;
    FakeSudo sudo("x");
    const QByteArray oldUser = qgetenv("USER");

    for (bool userSet : {true, false}) {
        if (userSet)
            qputenv("USER", "alice");
        else
            qunsetenv("USER");
        bool checked = false;
        boxes.dialogHandler = [&](QDialog *d) {
            checked = true;
            checkForm(d, userSet);
            return int(QDialog::Rejected);
        };
        Kestu::loadPassword();
        QVERIFY(checked);
        if (QTest::currentTestFailed())
            break;
    }
    if (oldUser.isNull())
        qunsetenv("USER");
    else
        qputenv("USER", oldUser);
}

void PasswordTest::probeKeepsPasswordOffTheCommandLine()
{
    QCOMPARE(macpass::probeArguments("/some/folder/"),
             QStringList({"-k", "-S", "-p", "", "--", "ls", "/some/folder/"}));
    QCOMPARE(macpass::probeFolders().size(), 2);
}

void PasswordTest::rightPasswordAcceptedAndSaved()
{
    testsupport::TempRoot root;
    testsupport::Boxes boxes;
    const QString password = QString::fromUtf8("r\xc3\xafght pa$$ 'w' $(echo hi) \\");
    FakeSudo sudo(password);
    macpass::setProbeFoldersOverride({root.path(), root.path() + "/apps"});
    answerDialog(boxes, password, true);

    Kestu::loadPassword();
    QCOMPARE(boxes.seen.size(), 1);  // the dialog only, no message box
    QCOMPARE(Kestu::pwd, password);
    QCOMPARE(readSavedPassword().password, password);
    QCOMPARE(unixMode(savedPasswordFilePath()), 0600);

    QCOMPARE(sudo.probeRuns(), QStringList({"-k -S -p  -- ls " + root.path()}));
    QVERIFY(!sudo.recorded().contains("pa$$"));

    // From now on the saved file answers; no dialog.
    Kestu::pwd.clear();
    Kestu::loadPassword();
    QCOMPARE(Kestu::pwd, password);
    QCOMPARE(boxes.seen.size(), 1);
}

void PasswordTest::rightPasswordNotSavedWhenUnticked()
{
    testsupport::TempRoot root;
    testsupport::Boxes boxes;
    FakeSudo sudo("pw");
    macpass::setProbeFoldersOverride({root.path()});
    answerDialog(boxes, "pw", false);
    Kestu::loadPassword();
    QCOMPARE(Kestu::pwd, QString("pw"));
    QVERIFY(!QFileInfo::exists(savedPasswordFilePath()));
    QVERIFY(!QFileInfo::exists(kestu::password::keyFilePath()));

    // Run directly with a file present: the file is left as it was.
    root.write("/kestu/data/psd", "earlier");
    Kestu::pwd.clear();
    macpass dialog;
    child<QLineEdit>(&dialog, "lineEdit_2")->setText("pw");
    child<QPushButton>(&dialog, "pushButton_3")->click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(Kestu::pwd, QString("pw"));
    QFile f(savedPasswordFilePath());
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("earlier"));
}

void PasswordTest::secondProbeWhenFirstFolderFails()
{
    testsupport::TempRoot root;
    testsupport::Boxes boxes;
    FakeSudo sudo("pw");
    macpass::setProbeFoldersOverride({root.path() + "/missing", root.path()});
    answerDialog(boxes, "pw", false);
    Kestu::loadPassword();
    QCOMPARE(Kestu::pwd, QString("pw"));
    QCOMPARE(boxes.seen.size(), 1);
    QCOMPARE(sudo.probeRuns().size(), 2);
}

void PasswordTest::wrongPasswordRefusedThenRetry()
{
    testsupport::TempRoot root;
    testsupport::Boxes boxes;
    FakeSudo sudo("right");
    macpass::setProbeFoldersOverride({root.path(), root.path() + "/apps"});
    int okAfterRetry = -1;
    QString fieldAfterFailure = "unset";
    int boxesAfterFailure = 0;
    boxes.dialogHandler = [&](QDialog *d) {
        auto *field = child<QLineEdit>(d, "lineEdit_2");
        child<QCheckBox>(d, "checkBox")->setChecked(true);
        field->setText("wrong");
        child<QPushButton>(d, "pushButton_3")->click();
        fieldAfterFailure = field->text();
        boxesAfterFailure = boxes.seen.size();
        if (d->result() == QDialog::Accepted || !Kestu::pwd.isEmpty())
            return -2;
        // The dialog stays for another try, with its probes queued again.
        field->setText("right");
        child<QPushButton>(d, "pushButton_3")->click();
        okAfterRetry = d->result();
        return d->result();
    };
    Kestu::loadPassword();

    QCOMPARE(fieldAfterFailure, QString());
    QCOMPARE(boxesAfterFailure, 2);  // the dialog, then one message box after both probes
    QCOMPARE(boxes.seen.at(1).className, QString("QMessageBox"));
    QCOMPARE(boxes.seen.at(1).text, QString("The password you entered is incorrect."));
    QCOMPARE(boxes.seen.size(), 2);
    QCOMPARE(okAfterRetry, int(QDialog::Accepted));
    QCOMPARE(Kestu::pwd, QString("right"));
    QCOMPARE(readSavedPassword().password, QString("right"));

    const QStringList runs = sudo.probeRuns();
    QCOMPARE(runs.size(), 3);  // both probes for "wrong", the first for "right"
    QCOMPARE(runs.at(0), "-k -S -p  -- ls " + root.path());
    QCOMPARE(runs.at(1), "-k -S -p  -- ls " + root.path() + "/apps");
    QVERIFY(!sudo.recorded().contains("wrong"));
    QVERIFY(!sudo.recorded().contains("right"));
}

void PasswordTest::hangingProbeCountsAsFailure()
{
    testsupport::TempRoot root;
    testsupport::Boxes boxes;
    FakeSudo sudo("pw");
    sudo.makeSlow();
    macpass::setProbeFoldersOverride({root.path()});
    answerDialog(boxes, "pw", false);
    QElapsedTimer timer;
    timer.start();
    Kestu::loadPassword();
    QVERIFY(timer.elapsed() < 4000);  // given up after its wait, not after the stand-in's 5 s
    QVERIFY(Kestu::pwd.isEmpty());
    QCOMPARE(boxes.seen.size(), 2);
    QCOMPARE(boxes.seen.at(1).text, QString("The password you entered is incorrect."));
}

void PasswordTest::cancelLeavesPasswordEmpty()
{
    testsupport::TempRoot root;
    testsupport::Boxes boxes;
    FakeSudo sudo("pw");
    macpass::setProbeFoldersOverride({root.path()});
    boxes.dialogHandler = [](QDialog *d) {
        child<QLineEdit>(d, "lineEdit_2")->setText("pw");
        child<QCheckBox>(d, "checkBox")->setChecked(true);
        child<QPushButton>(d, "pushButton_2")->click();
        return d->result();
    };
    Kestu::loadPassword();
    QVERIFY(Kestu::pwd.isEmpty());
    QVERIFY(!QFileInfo::exists(savedPasswordFilePath()));
    QVERIFY(sudo.probeRuns().isEmpty());
}

QTEST_MAIN(PasswordTest)
#include "test_password.moc"
