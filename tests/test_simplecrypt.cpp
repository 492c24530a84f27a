// The password scrambler: known records, round trips, and what it refuses.
#include "scrambledrecords.h"
#include "services/simplecrypt.h"

#include <QSet>
#include <QtTest>

using namespace testsupport::scrambled;

// Tests start with the random byte really random; those that need repeatable output fix it
// themselves.
class SimpleCryptTest : public QObject
{
    Q_OBJECT
private slots:
    // The override belongs to the class, not to an object, so it would outlast a test. -1 switches
    // it off, and doing this before and after each test also covers one that stops halfway.
    void init() { SimpleCrypt::setRandomByteOverride(-1); }
    void cleanup() { SimpleCrypt::setRandomByteOverride(-1); }

    void knownAnswers_data();
    void knownAnswers();
    void roundTrips_data();
    void roundTrips();
    void compressionChoices();
    void randomByteChangesEveryScrambledByte();
    void failures_data();
    void failures();
    void everyDataByteIsChecked();
};

// A row carries only the index of its vector, which needs no metatype for the Vector struct.
void SimpleCryptTest::knownAnswers_data()
{
    QTest::addColumn<int>("index");
    for (int i = 0; i < int(sizeof kVectors / sizeof kVectors[0]); ++i)
        QTest::newRow(kVectors[i].name) << i;
}

// Checks both directions against stored records: the reader must get the text back, and the writer
// must reproduce the record byte for byte.
void SimpleCryptTest::knownAnswers()
{
    QFETCH(int, index);
    const Vector &v = kVectors[index];

    SimpleCrypt reader(v.key);
    // 99 is a marker value: the comparison below passes only if a successful read sets the code
    // itself.
    reader.resultCode = 99;
    QCOMPARE(reader.decryptToString(QString::fromLatin1(v.base64)), v.text);
    QCOMPARE(reader.resultCode, int(SimpleCrypt::ErrorNoError));

    // Our writer produces the same bytes. The compressed row is left to the reader:
    // zlib's exact output may vary between library versions.
    if (v.compression == SimpleCrypt::CompressionAlways)
        return;
    // The random byte goes into the record, so the output can match only when the writer uses the
    // same byte as the stored one.
    SimpleCrypt::setRandomByteOverride(v.randomByte);
    SimpleCrypt writer(v.key);
    writer.compressionChoice = v.compression;
    writer.integrityChoice = v.integrity;
    QCOMPARE(writer.encryptToString(v.text), QString::fromLatin1(v.base64));
    QCOMPARE(writer.resultCode, int(SimpleCrypt::ErrorNoError));
}

void SimpleCryptTest::roundTrips_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("integrity");
    QTest::newRow("empty") << QString() << int(SimpleCrypt::ProtectionChecksum);
    QTest::newRow("ascii") << "p@ss w0rd'\"$`\\" << int(SimpleCrypt::ProtectionChecksum);
    QTest::newRow("unicode") << QString::fromUtf8("\xe5\xaf\x86\xe7\xa0\x81 \xf0\x9f\x94\x91 \xc3\xa9")
                             << int(SimpleCrypt::ProtectionChecksum);
    // 29 characters repeated 400 times make 11600 bytes, well over the 1000 from which roundTrips
    // expects compression.
    QTest::newRow("long") << QString("correct horse battery staple ").repeated(400)
                          << int(SimpleCrypt::ProtectionChecksum);
    QTest::newRow("long sha1") << QString("correct horse battery staple ").repeated(400)
                               << int(SimpleCrypt::ProtectionHash);
    QTest::newRow("unicode no check") << QString::fromUtf8("\xc3\xa4\xc3\xb6\xc3\xbc") << int(SimpleCrypt::ProtectionNone);
}

// Encrypts with one object and decrypts with another, so nothing but the key and the record can
// carry information across. It then looks at the layout of the record itself.
void SimpleCryptTest::roundTrips()
{
    QFETCH(QString, text);
    QFETCH(int, integrity);
    SimpleCrypt writer(kKey);
    writer.integrityChoice = integrity;
    const QString base64 = writer.encryptToString(text);
    QVERIFY(!base64.isEmpty());
    QVERIFY(!base64.contains('\n'));
    // Every string contains the empty string, so the empty row looks for a control character
    // instead, which base64 cannot hold.
    QVERIFY(!base64.contains(text.isEmpty() ? QString("\x01") : text));

    SimpleCrypt reader(kKey);
    QCOMPARE(reader.decryptToString(base64), text);
    QCOMPARE(reader.resultCode, int(SimpleCrypt::ErrorNoError));
    // The same writer is used a second time, so this also shows that an object can be reused, here
    // with bytes instead of base64.
    QCOMPARE(reader.decryptToByteArray(writer.encryptToByteArray(text)), text.toUtf8());

    const QByteArray record = QByteArray::fromBase64(base64.toLatin1());
    QCOMPARE(record.at(0), char(3));
    // Sizes are counted in UTF-8 bytes, not in QString characters, because that is what the record
    // stores.
    const int utf8 = text.toUtf8().size();
    // The five bytes are version, flags, random byte and a two-byte checksum. The ascii row has 14
    // bytes of text and so gives a record of 19.
    if (integrity == SimpleCrypt::ProtectionChecksum && utf8 < 20) {
        // A short text does not compress: 5 + n bytes, flags "checksum".
        QCOMPARE(record.size(), 5 + utf8);
        QCOMPARE(record.at(1), char(SimpleCrypt::FlagChecksum));
    }
    if (utf8 > 1000)
        QVERIFY2(record.at(1) & SimpleCrypt::FlagCompression, "a long repetitive text is stored compressed");
    // Five bytes without any text become 8 base64 characters, padding included.
    if (text.isEmpty())
        QCOMPARE(base64.size(), 8);
}

// Reads the flags byte at offset 1 to see what the writer chose. The decrypting objects keep their
// default settings, so they must follow the record's flags.
void SimpleCryptTest::compressionChoices()
{
    SimpleCrypt always(kKey);
    always.compressionChoice = SimpleCrypt::CompressionAlways;
    const QByteArray grown = always.encryptToByteArray(QString("abc"));
    QCOMPARE(grown.at(1), char(SimpleCrypt::FlagCompression | SimpleCrypt::FlagChecksum));
    // Forced compression makes a text this short longer than the 5 + 3 bytes of its plain record.
    QVERIFY(grown.size() > 5 + 3);
    QCOMPARE(SimpleCrypt(kKey).decryptToString(grown), QString("abc"));

    SimpleCrypt automatic(kKey);
    QCOMPARE(automatic.encryptToByteArray(QString("abc")).at(1), char(SimpleCrypt::FlagChecksum));

    // 5000 equal letters would shrink a great deal, so a size of exactly 5 + 5000 shows that the
    // setting was obeyed.
    SimpleCrypt never(kKey);
    never.compressionChoice = SimpleCrypt::CompressionNever;
    const QString longText = QString("a").repeated(5000);
    const QByteArray plain = never.encryptToByteArray(longText);
    QCOMPARE(plain.at(1), char(SimpleCrypt::FlagChecksum));
    QCOMPARE(plain.size(), 5 + 5000);
    QCOMPARE(SimpleCrypt(kKey).decryptToString(plain), longText);
}

// Two records of one text, made with random bytes 0x00 and 0xFF, may agree only in version and
// flags.
void SimpleCryptTest::randomByteChangesEveryScrambledByte()
{
    SimpleCrypt::setRandomByteOverride(0x00);
    const QByteArray a = SimpleCrypt(kKey).encryptToByteArray(QString("same text"));
    SimpleCrypt::setRandomByteOverride(0xFF);
    const QByteArray b = SimpleCrypt(kKey).encryptToByteArray(QString("same text"));
    QCOMPARE(a.size(), b.size());
    // Version and flags are not scrambled, so the reader can check them before it uses the key.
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
    // One random byte allows at most 256 different records of a text, so repeats among 20 are
    // normal. The test asks only that they are not all the same.
    QVERIFY(records.size() > 1);
}

// Each row gives a broken input or a missing key with the result code that must follow.
void SimpleCryptTest::failures_data()
{
    QTest::addColumn<bool>("withKey");
    QTest::addColumn<QString>("input");
    QTest::addColumn<int>("code");  // -1: left as it was
    const QString good = QString::fromLatin1(kVectors[0].base64);
    QByteArray version2 = QByteArray::fromBase64(good.toLatin1());
    version2[0] = 2;
    QTest::newRow("no key") << false << good << int(SimpleCrypt::ErrorNoKeySet);
    // The record itself is sound but was made with a neighbouring key, so only the integrity check
    // can tell.
    QTest::newRow("wrong key") << true << SimpleCrypt(kKey + 1).encryptToString(QString("secret"))
                               << int(SimpleCrypt::ErrorIntegrityFailed);
    QTest::newRow("version 2") << true << QString::fromLatin1(version2.toBase64())
                               << int(SimpleCrypt::ErrorUnknownVersion);
    // Base64 decoding skips characters outside its alphabet, so this text still yields bytes. The
    // first is 0x85, from "h" and "e", and not version 3.
    QTest::newRow("not a record") << true << QString("hello world, no base64 here!")
                                  << int(SimpleCrypt::ErrorUnknownVersion);
    // This and the next row decode to 03 and 03 02: the version is right, but the record ends
    // before the random byte. Such short input returns nothing and leaves the result code alone.
    QTest::newRow("one byte") << true << QString("Aw==") << -1;
    QTest::newRow("two bytes") << true << QString("AwI=") << -1;
    QTest::newRow("empty") << true << QString() << -1;
    // Three bytes reach as far as the random byte but leave no room for the checksum, which counts
    // as failed integrity.
    QTest::newRow("truncated to 3 bytes") << true << QString::fromLatin1(QByteArray::fromBase64(good.toLatin1()).left(3).toBase64())
                                          << int(SimpleCrypt::ErrorIntegrityFailed);
    QTest::newRow("truncated by one") << true << QString::fromLatin1(QByteArray::fromBase64(good.toLatin1()).chopped(1).toBase64())
                                      << int(SimpleCrypt::ErrorIntegrityFailed);
    // A SHA-1 digest takes 20 bytes, so a record cut to 12 cannot hold a whole one.
    QTest::newRow("sha1 truncated") << true
                                    << QString::fromLatin1(QByteArray::fromBase64(kVectors[3].base64).left(12).toBase64())
                                    << int(SimpleCrypt::ErrorIntegrityFailed);
}

void SimpleCryptTest::failures()
{
    QFETCH(bool, withKey);
    QFETCH(QString, input);
    QFETCH(int, code);
    SimpleCrypt crypt;
    if (withKey)
        crypt.setKey(kKey);
    // 42 is a marker value: rows with code -1 expect to find it untouched.
    crypt.resultCode = 42;
    const QString text = crypt.decryptToString(input);
    QVERIFY(text.isEmpty());
    // Stricter than isEmpty: a failure gives a null string, not merely one of length zero.
    QVERIFY(text.isNull());
    QCOMPARE(crypt.resultCode, code == -1 ? 42 : code);
    // Without a key, writing must fail in the same way as reading.
    if (!withKey) {
        QVERIFY(crypt.encryptToString(QString("x")).isNull());
        QCOMPARE(crypt.resultCode, int(SimpleCrypt::ErrorNoKeySet));
    }
}

// The 17 characters give a record of 22 bytes, so offsets 5 to 21 are each damaged in three ways,
// 51 copies in all.
void SimpleCryptTest::everyDataByteIsChecked()
{
    const QByteArray record = SimpleCrypt(kKey).encryptToByteArray(QString("a longer password"));
    // Offset 2 is the random byte, 3 and 4 the checksum: changing any byte from the
    // scrambled body's fourth byte on must be caught.
    for (int i = 5; i < record.size(); ++i) {
        // The lowest bit, the highest bit and all bits. XOR with a non-zero value always changes
        // the byte, so no copy is left intact by chance.
        for (char flip : {char(0x01), char(0x80), char(0xFF)}) {
            QByteArray damaged = record;
            damaged[i] = char(damaged.at(i) ^ flip);
            SimpleCrypt crypt(kKey);
            QVERIFY(crypt.decryptToByteArray(damaged).isEmpty());
            QCOMPARE(crypt.resultCode, int(SimpleCrypt::ErrorIntegrityFailed));
        }
    }
}

QTEST_MAIN(SimpleCryptTest)
#include "test_simplecrypt.moc"
