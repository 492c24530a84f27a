// The SHA-256 checksum of update archives: known answers, and agreement with Qt's over
// lengths around the padding and data fed in pieces.
#include "archivefixture.h"
#include "common/sha256.h"

#include <QCryptographicHash>
#include <QtTest>

// Checks kestu::Sha256 in two ways: against QCryptographicHash on generated data of chosen
// lengths, and against fixed digests. Each test slot takes its rows from the slot of the same name
// ending in _data. The comparison with Qt feeds the data in pieces, while the known answers go in
// with one addData call, so both ways of feeding are covered.
class Sha256Test : public QObject
{
    Q_OBJECT
private slots:
    void checksumMatchesQt_data();
    void checksumMatchesQt();
    void checksumKnownAnswers_data();
    void checksumKnownAnswers();
};

void Sha256Test::checksumMatchesQt_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("piece");  // fed in pieces of this size
    // Lengths around the padding's edges; pieces that straddle blocks and one whole piece.
    for (int length : {0, 55, 56, 64, 65, 120, 1 << 20})
        for (int piece : {7, 1 << 20})
            QTest::addRow("%d bytes by %d", length, piece) << length << piece;
}

void Sha256Test::checksumMatchesQt()
{
    QFETCH(int, length);
    QFETCH(int, piece);
    const QByteArray data = testsupport::fixture::noise(length, quint32(length) + 3);
    kestu::Sha256 h;
    // mid() shortens the last piece: 1048576 bytes by 7 end with 4. For length 0 the loop never
    // runs, so result() is taken without any addData.
    for (int at = 0; at < length; at += piece)
        h.addData(data.mid(at, piece));
    const QByteArray ours = h.result();
    QCOMPARE(ours.toHex(), QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

void Sha256Test::checksumKnownAnswers_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QByteArray>("digest");
    QTest::newRow("empty") << QByteArray()
                           << QByteArray("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    QTest::newRow("abc") << QByteArray("abc")
                         << QByteArray("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    QTest::newRow("two blocks")
        << QByteArray("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")
        << QByteArray("248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    // 1000000 is exactly 15625 blocks of 64, so the padding gets a block of its own.
    QTest::newRow("a million a") << QByteArray(1000000, 'a')
                                 << QByteArray("cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

void Sha256Test::checksumKnownAnswers()
{
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, digest);
    kestu::Sha256 h;
    h.addData(message);
    QCOMPARE(h.result().toHex(), digest);
}

QTEST_MAIN(Sha256Test)
#include "test_sha256.moc"
