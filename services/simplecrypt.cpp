/*
 * Packs bytes into a keyed record and reads them back. scramble compresses where that is chosen or
 * pays, puts a checksum or hash in front, a random byte before that, and then chains the whole
 * body with the key; unscramble undoes these steps in reverse, guided by the record's flags and
 * not by the object's own settings. The public calls only convert between text, UTF-8, Base64 and
 * bytes around those two. A key must be set first: without one both directions set ErrorNoKeySet
 * and return an empty array.
 */
#include "services/simplecrypt.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QtDebug>

// The random first byte only makes two records of the same text differ; the reader
// drops it. It comes from Qt's shared generator, which needs no seeding, so nothing
// here disturbs other users of a process-wide generator.
static int &randomByteOverride()
{
    // Shared by all SimpleCrypt objects, so a test that sets it affects every one until it is put
    // back to -1.
    static int byte = -1;
    return byte;
}

void SimpleCrypt::setRandomByteOverride(int byte) { randomByteOverride() = (byte >= 0 && byte <= 255) ? byte : -1; }

static char nextRandomByte()
{
    if (randomByteOverride() >= 0)
        return char(randomByteOverride());
    return char(QRandomGenerator::global()->generate() & 0xFF);
}

SimpleCrypt::SimpleCrypt() = default;

SimpleCrypt::SimpleCrypt(unsigned long long key) { setKey(key); }

void SimpleCrypt::setKey(unsigned long long key)
{
    keyValue = key;
    splitKey();
}

void SimpleCrypt::splitKey()
{
    keyBytes.clear();
    keyBytes.resize(8);
    // Shifting makes the order independent of the machine: key 0x0102030405060708 gives 0x08 at
    // index 0 and 0x01 at index 7.
    for (int k = 0; k < 8; ++k)
        keyBytes[k] = char((keyValue >> (8 * k)) & 0xFF);
}

static quint16 checksumOf(const QByteArray &data)
{
    // CRC-16 of ISO 3309 (X.25), Qt's default checksum.
    return qChecksum(data.constData(), uint(data.size()));
}

QByteArray SimpleCrypt::scramble(const QByteArray &input)
{
    if (keyBytes.isEmpty()) {
        qWarning() << "No key set.";
        resultCode = ErrorNoKeySet;
        return QByteArray();
    }

    QByteArray data = input;
    char flags = 0;
    if (compressionChoice == CompressionAlways) {
        data = qCompress(data, 9);
        flags |= FlagCompression;
    } else if (compressionChoice == CompressionAuto) {
        // The compressed form is kept only if strictly smaller. qCompress puts a four-byte length
        // before the zlib data, so very short texts normally stay uncompressed.
        const QByteArray compressed = qCompress(data, 9);
        if (compressed.size() < data.size()) {
            data = compressed;
            flags |= FlagCompression;
        }
    }

    QByteArray check;
    if (integrityChoice == ProtectionChecksum) {
        flags |= FlagChecksum;
        // Taken over the data after compression, so the reader can check it before it
        // decompresses. The high byte is stored first.
        const quint16 sum = checksumOf(data);
        check.append(char(sum >> 8));
        check.append(char(sum & 0xFF));
    } else if (integrityChoice == ProtectionHash) {
        flags |= FlagHash;
        check = QCryptographicHash::hash(data, QCryptographicHash::Sha1);
    }

    QByteArray body;
    body.reserve(1 + check.size() + data.size());
    body.append(nextRandomByte());
    body.append(check);
    body.append(data);

    // Each scrambled byte feeds into the next, so the random first byte alters everything after
    // it. With key bytes 0x01, 0x02 and body 0x10, 0x20, the first becomes 0x10 ^ 0x01 = 0x11 and
    // the second 0x20 ^ 0x02 ^ 0x11 = 0x33.
    char previous = 0;
    for (int i = 0; i < body.size(); ++i) {
        body[i] = char(body.at(i) ^ keyBytes.at(i % 8) ^ previous);
        previous = body.at(i);
    }

    // Version and flags go in front unscrambled. An empty, uncompressed text without integrity
    // data makes the shortest record: three bytes, two of header and the random one.
    QByteArray record;
    record.reserve(2 + body.size());
    record.append(char(3));
    record.append(flags);
    record.append(body);
    resultCode = ErrorNoError;
    return record;
}

QByteArray SimpleCrypt::unscramble(const QByteArray &record)
{
    if (keyBytes.isEmpty()) {
        qWarning() << "No key set.";
        resultCode = ErrorNoKeySet;
        return QByteArray();
    }
    if (record.size() < 3)
        return QByteArray();
    if (record.at(0) != char(3)) {
        resultCode = ErrorUnknownVersion;
        qWarning() << "Invalid version or not a cyphertext.";
        return QByteArray();
    }

    const char flags = record.at(1);
    QByteArray body = record.mid(2);
    char previous = 0;
    for (int i = 0; i < body.size(); ++i) {
        // The chain runs on scrambled bytes, so the byte is saved before it is overwritten: 0x33 ^
        // 0x02 ^ 0x11 gives back 0x20.
        const char c = body.at(i);
        body[i] = char(c ^ keyBytes.at(i % 8) ^ previous);
        previous = c;
    }
    body.remove(0, 1);  // the random byte

    if (flags & FlagChecksum) {
        if (body.size() < 2) {
            resultCode = ErrorIntegrityFailed;
            return QByteArray();
        }
        // char may be signed; without the quint8 casts a byte such as 0x90 would widen to a
        // negative number and spoil the high bits.
        const quint16 stored = quint16((quint8(body.at(0)) << 8) | quint8(body.at(1)));
        body.remove(0, 2);
        if (stored != checksumOf(body)) {
            resultCode = ErrorIntegrityFailed;
            return QByteArray();
        }
    } else if (flags & FlagHash) {
        // A SHA-1 digest is 20 bytes long.
        if (body.size() < 20) {
            resultCode = ErrorIntegrityFailed;
            return QByteArray();
        }
        const QByteArray stored = body.left(20);
        body.remove(0, 20);
        if (stored != QCryptographicHash::hash(body, QCryptographicHash::Sha1)) {
            resultCode = ErrorIntegrityFailed;
            return QByteArray();
        }
    }

    // Decompression comes last because the checksum or hash covers the compressed bytes.
    if (flags & FlagCompression)
        body = qUncompress(body);

    resultCode = ErrorNoError;
    return body;
}

QByteArray SimpleCrypt::encryptToByteArray(QByteArray plaintext) { return scramble(plaintext); }

QByteArray SimpleCrypt::encryptToByteArray(const QString &plaintext) { return scramble(plaintext.toUtf8()); }

QString SimpleCrypt::encryptToString(QByteArray plaintext)
{
    const QByteArray record = scramble(plaintext);
    // With a key set a record has at least three bytes, so an empty one means that no key was set.
    if (record.isEmpty())
        return QString();
    return QString::fromLatin1(record.toBase64());
}

QString SimpleCrypt::encryptToString(const QString &plaintext) { return encryptToString(plaintext.toUtf8()); }

QByteArray SimpleCrypt::decryptToByteArray(QByteArray cypher) { return unscramble(cypher); }

QByteArray SimpleCrypt::decryptToByteArray(const QString &cyphertext)
{
    // Qt's default Base64 decoding skips characters outside the alphabet.
    return unscramble(QByteArray::fromBase64(cyphertext.toLatin1()));
}

QString SimpleCrypt::decryptToString(QByteArray cypher)
{
    const QByteArray plain = unscramble(cypher);
    if (plain.isEmpty())
        return QString();
    return QString::fromUtf8(plain);
}

QString SimpleCrypt::decryptToString(const QString &cyphertext)
{
    return decryptToString(QByteArray::fromBase64(cyphertext.toLatin1()));
}
