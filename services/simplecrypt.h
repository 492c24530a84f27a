#pragma once
// Scrambles short texts (the administrator password) under a 64-bit key into a
// self-describing record: version byte 3, a flags byte, then the body chained
// byte by byte with the key. The record format is fixed: files written by any
// program using it must keep reading back.
#include <QByteArray>
#include <QString>
#include <QVector>

class SimpleCrypt
{
public:
    // compressionChoice
    enum { CompressionAuto = 0, CompressionAlways = 1, CompressionNever = 2 };
    // integrityChoice
    enum { ProtectionNone = 0, ProtectionChecksum = 1, ProtectionHash = 2 };
    // resultCode
    enum { ErrorNoError = 0, ErrorNoKeySet = 1, ErrorUnknownVersion = 2, ErrorIntegrityFailed = 3 };
    // flags byte of a record
    enum : char { FlagCompression = 0x01, FlagChecksum = 0x02, FlagHash = 0x04 };

    SimpleCrypt();
    explicit SimpleCrypt(unsigned long long key);

    void setKey(unsigned long long key);

    QByteArray encryptToByteArray(QByteArray plaintext);
    QByteArray encryptToByteArray(const QString &plaintext);
    QString encryptToString(QByteArray plaintext);
    QString encryptToString(const QString &plaintext);

    QByteArray decryptToByteArray(QByteArray cypher);
    QByteArray decryptToByteArray(const QString &cyphertext);
    QString decryptToString(QByteArray cypher);
    QString decryptToString(const QString &cyphertext);

    // Test seam: byte 0..255 makes every following record use it as its random byte;
    // -1 goes back to random bytes.
    static void setRandomByteOverride(int byte);

    // Plain value class: the fields are the settings and the outcome of the last call.
    unsigned long long keyValue = 0;
    QVector<char> keyBytes;             // key split into eight bytes, least significant first
    int compressionChoice = CompressionAuto;
    int integrityChoice = ProtectionChecksum;
    int resultCode = ErrorNoError;

private:
    void splitKey();
    QByteArray scramble(const QByteArray &data);
    QByteArray unscramble(const QByteArray &record);
};
