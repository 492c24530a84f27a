// The download helper against the stand-in services: what counts as a success, every
// failure leaving the target as it was and no partial file, the timers, the size cap and
// progress.
#include "common/diskspace.h"
#include "common/download.h"
#include "httpstub.h"
#include "files.h"
#include "waitfor.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>

using testsupport::readAll;

using testsupport::HttpStub;
using Answer = testsupport::HttpStub::Answer;

Q_DECLARE_METATYPE(Answer)

namespace {
QByteArray pattern(int n)
{
    QByteArray b(n, Qt::Uninitialized);
    for (int i = 0; i < n; ++i)
        b[i] = char('a' + (i * 7) % 26);
    return b;
}

Answer fault(Answer::Fault f, const QByteArray &body, qint64 at = 0)
{
    Answer a{200, body};
    a.fault = f;
    a.faultAt = at;
    return a;
}

// Runs one download to its end and hands over what finished said; a download that does not
// end in time reads as one still running: not ok, no error.
kestu::DownloadResult run(kestu::Download &d, int timeoutMs = 10000)
{
    QSignalSpy spy(&d, &kestu::Download::finished);
    if (!spy.wait(timeoutMs))
        return kestu::DownloadResult();
    return spy.at(0).at(0).value<kestu::DownloadResult>();
}
}  // namespace

class DownloadTest : public QObject
{
    Q_OBJECT
private slots:
    void successes_data();
    void successes();
    void failuresLeaveTargetAlone_data();
    void failuresLeaveTargetAlone();
    void deadlineEndsASlowBody();
    void cancelRemovesPartialFile();
    void statusAndRedirectsAsIs();
    void failedWriteFailsTheDownload();
    void fullDisk_data();
    void fullDisk();
    void bodyEndsAtItsDeclaredLength();
    void https();
    void finishedOnceEvenWhenDeletedInSlot();
    void handsOverItsResultAndGoes_data();
    void handsOverItsResultAndGoes();
    void oneCallBoundToAContext();

private:
    QTemporaryDir files;  // bodies the stand-in streams from disk
};

void DownloadTest::successes_data()
{
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<bool>("totalKnown");
    const QByteArray body = pattern(300000);
    QTest::newRow("plain") << Answer{200, body} << true;
    Answer chunked = fault(Answer::Chunked, body);
    chunked.chunkBytes = 40000;
    chunked.chunkGapMs = 5;
    QTest::newRow("slow chunked body") << chunked << false;
    QTest::newRow("no Content-Length") << fault(Answer::NoLength, body) << false;
    const QString big = files.filePath("package.zip");
    QFile f(big);
    QVERIFY(f.open(QIODevice::WriteOnly));
    for (int i = 0; i < 40; ++i)
        f.write(pattern(100000 + i));
    f.close();
    Answer fromFile{200, QByteArray()};
    fromFile.bodyFile = big;
    QTest::newRow("body streamed from a file") << fromFile << true;
}

void DownloadTest::successes()
{
    QFETCH(Answer, answer);
    QFETCH(bool, totalKnown);
    const QByteArray expected = answer.bodyFile.isEmpty() ? answer.body : readAll(answer.bodyFile);
    HttpStub stub;
    // Three redirects in front of the body, kept by the safe policy.
    stub.redirect("/a", "/b");
    stub.redirect("/b", "/c", 301);
    stub.redirect("/c", stub.base() + "/file", 307);
    stub.on("/file", answer);
    QTemporaryDir dir;
    const QString dest = dir.filePath("out.bin");

    kestu::Download d;
    QList<qint64> got, totals;
    connect(&d, &kestu::Download::progress, [&](qint64 r, qint64 t) {
        got << r;
        totals << t;
    });
    kestu::Download::Options opt;
    opt.maxBytes = expected.size();  // exactly at the cap is fine
    d.toFile(QUrl(stub.base() + "/a"), dest, opt);
    const kestu::DownloadResult r = run(d);
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(readAll(dest), expected);
    QVERIFY(!QFile::exists(dest + ".part"));
    QCOMPARE(r.httpStatus, 200);
    QCOMPARE(r.finalUrl.path(), QString("/file"));
    QStringList asked = stub.requests;
    asked.removeDuplicates();  // the network layer may send a request again when a connection closes
    QCOMPARE(asked, (QStringList{"/a", "/b", "/c", "/file"}));
    QVERIFY(!got.isEmpty());
    QCOMPARE(got.last(), qint64(expected.size()));
    QVERIFY(std::is_sorted(got.begin(), got.end()));
    // When the network layer sent a request twice, a known total may read as unknown;
    // an unknown one never reads as known.
    const bool resent = asked.size() != stub.requests.size();
    for (qint64 t : totals) {
        if (totalKnown && !resent)
            QCOMPARE(t, qint64(expected.size()));
        else
            QVERIFY(t == -1 || (totalKnown && t == expected.size()));
    }

    // Into memory, the same bytes.
    kestu::Download m;
    m.toMemory(QUrl(stub.base() + "/file"), {});
    const kestu::DownloadResult inMemory = run(m);
    QVERIFY(inMemory.ok);
    QCOMPARE(inMemory.body, expected);
}

void DownloadTest::failuresLeaveTargetAlone_data()
{
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<qint64>("maxBytes");
    QTest::addColumn<QString>("reason");  // part of the error text
    const QByteArray body = pattern(200000);
    QTest::newRow("404") << Answer{404, "gone"} << qint64(-1) << "404";
    QTest::newRow("500") << Answer{500, "oops"} << qint64(-1) << "500";
    QTest::newRow("204 is not 200") << Answer{204, ""} << qint64(-1) << "204";
    QTest::newRow("reset mid-body") << fault(Answer::Reset, body, 100000) << qint64(-1) << "";
    QTest::newRow("short body") << fault(Answer::Short, body, 100000) << qint64(-1) << "";
    QTest::newRow("stall before the head") << fault(Answer::Stall, body) << qint64(-1) << "no data";
    QTest::newRow("stall mid-body") << fault(Answer::StallBody, body, 1000) << qint64(-1) << "no data";
    QTest::newRow("declared length over the cap") << Answer{200, body} << qint64(1000) << "larger";
    Answer endless = fault(Answer::Chunked, body);
    endless.chunkBytes = 10000;
    QTest::newRow("chunked body over the cap") << endless << qint64(50000) << "larger";
    QTest::newRow("unlimited body over the cap") << fault(Answer::NoLength, body) << qint64(50000) << "larger";
    QTest::newRow("dropped") << Answer{200, "", 0, true} << qint64(-1) << "";
}

void DownloadTest::failuresLeaveTargetAlone()
{
    QFETCH(Answer, answer);
    QFETCH(qint64, maxBytes);
    QFETCH(QString, reason);
    HttpStub stub;
    stub.redirect("/start", "/x");  // the faults come after a redirect, where Qt's own timeout is lost
    stub.on("/x", answer);
    QTemporaryDir dir;
    const QString dest = dir.filePath("catalogue.json");
    QFile old(dest);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();

    kestu::Download d;
    kestu::Download::Options opt;
    opt.maxBytes = maxBytes;
    opt.stallMs = 300;
    d.toFile(QUrl(stub.base() + "/start"), dest, opt);
    const kestu::DownloadResult r = run(d);
    QVERIFY(!r.ok);
    QVERIFY(!r.cancelled);
    QVERIFY(!r.failedLocally);  // the answer's fault, not this machine's
    QVERIFY(!r.error.isEmpty());
    QVERIFY2(r.error.contains(reason), qPrintable(r.error));
    QCOMPARE(readAll(dest), QByteArray("old"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"catalogue.json"});
}

void DownloadTest::deadlineEndsASlowBody()
{
    // A body that trickles on for ever never stalls; the deadline ends it.
    HttpStub stub;
    Answer slow = fault(Answer::Chunked, pattern(100000));
    slow.chunkBytes = 10;
    slow.chunkGapMs = 20;
    stub.on("/slow", slow);
    QTemporaryDir dir;
    kestu::Download d;
    kestu::Download::Options opt;
    opt.stallMs = 5000;
    opt.deadlineMs = 400;
    QElapsedTimer t;
    t.start();
    d.toFile(QUrl(stub.base() + "/slow"), dir.filePath("f"), opt);
    const kestu::DownloadResult r = run(d);
    QVERIFY(!r.ok);
    QVERIFY(t.elapsed() < 3000);
    QVERIFY2(r.error.contains("within"), qPrintable(r.error));
    QVERIFY(QDir(dir.path()).isEmpty());
}

void DownloadTest::cancelRemovesPartialFile()
{
    HttpStub stub;
    stub.on("/big", fault(Answer::StallBody, pattern(100000), 5000));
    QTemporaryDir dir;
    const QString dest = dir.filePath("pkg.zip");
    kestu::Download d;
    QSignalSpy spy(&d, &kestu::Download::finished);
    connect(&d, &kestu::Download::progress, &d, [&d](qint64 received, qint64) {
        if (received >= 5000)
            d.cancel();
    });
    d.toFile(QUrl(stub.base() + "/big"), dest, {});
    QVERIFY(spy.wait(5000));
    const kestu::DownloadResult r = spy.at(0).at(0).value<kestu::DownloadResult>();
    QCOMPARE(r.ok, false);
    QVERIFY(r.cancelled);
    QCOMPARE(r.error, QString("cancelled"));
    QVERIFY(QDir(dir.path()).isEmpty());
    testsupport::waitfor::readyEvents();  // a second end would be a queued call, like the first
    QCOMPARE(spy.size(), 1);
}

void DownloadTest::statusAndRedirectsAsIs()
{
    HttpStub stub;
    stub.on("/missing", 404, "the text");
    stub.redirect("/moved", "/elsewhere");
    kestu::Download::Options opt;
    opt.requireOk = false;
    kestu::Download a;
    a.toMemory(QUrl(stub.base() + "/missing"), opt);
    const kestu::DownloadResult missing = run(a);
    QVERIFY(missing.ok);
    QCOMPARE(missing.httpStatus, 404);
    QCOMPARE(missing.body, QByteArray("the text"));

    opt.followRedirects = false;
    kestu::Download b;
    b.toMemory(QUrl(stub.base() + "/moved"), opt);
    const kestu::DownloadResult moved = run(b);
    QVERIFY(moved.ok);
    QCOMPARE(moved.httpStatus, 302);
    QCOMPARE(stub.requests.filter("elsewhere").size(), 0);

    // A redirect loop ends as a failure.
    stub.redirect("/loop", "/loop");
    kestu::Download c;
    c.toMemory(QUrl(stub.base() + "/loop"), {});
    QVERIFY(!run(c).ok);
    QVERIFY(stub.requests.filter("loop").size() < 30);

    kestu::Download bad;
    bad.toMemory(QUrl("file:///etc/passwd"), {});
    QVERIFY(!run(bad).ok);
}

void DownloadTest::failedWriteFailsTheDownload()
{
    // A file size limit makes a write fail part-way, as a full disk would.
    HttpStub stub;
    stub.on("/big", Answer{200, pattern(3 << 20)});
    QTemporaryDir dir;
    const QString dest = dir.filePath("big");
    rlimit before{};
    QVERIFY(getrlimit(RLIMIT_FSIZE, &before) == 0);
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = before;
    small.rlim_cur = 1 << 20;
    QVERIFY(setrlimit(RLIMIT_FSIZE, &small) == 0);
    kestu::Download d;
    d.toFile(QUrl(stub.base() + "/big"), dest, {});
    const kestu::DownloadResult r = run(d);
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldHandler);
    QVERIFY(!r.ok);
    // The system's own reason, never a vague one.
    QVERIFY2(r.error.startsWith("cannot write " + dest + ".part: "), qPrintable(r.error));
    QVERIFY2(r.error.endsWith(qt_error_string(EFBIG)), qPrintable(r.error));
    QVERIFY(r.failedLocally);
    QVERIFY(QDir(dir.path()).isEmpty());

    // A write that finds the disk full says so.
    if (QFileInfo::exists("/dev/full")) {
        QVERIFY(QFile::link("/dev/full", dest + ".part"));
        kestu::Download full;
        full.toFile(QUrl(stub.base() + "/big"), dest, {});
        const kestu::DownloadResult onFull = run(full);
        QVERIFY(!onFull.ok);
        QCOMPARE(onFull.error, "cannot write " + dest + ".part: No space left on device");
        QVERIFY(onFull.failedLocally);
        QVERIFY(QDir(dir.path()).isEmpty());
    }

    const int asked = stub.requests.size();
    kestu::Download noFolder;
    noFolder.toFile(QUrl(stub.base() + "/big"), dir.filePath("missing/big"), {});
    const kestu::DownloadResult unwritable = run(noFolder);
    QVERIFY(!unwritable.ok);
    QVERIFY(unwritable.failedLocally);
    QCOMPARE(stub.requests.size(), asked);  // nothing was asked for a file that cannot be written

    // Failing here once does not stay with the object: a later network failure is one.
    stub.on("/gone", Answer{404, "gone"});
    noFolder.toFile(QUrl(stub.base() + "/gone"), dest, {});
    const kestu::DownloadResult gone = run(noFolder);
    QVERIFY(!gone.ok);
    QVERIFY(!gone.failedLocally);
}

void DownloadTest::fullDisk_data()
{
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<QList<qint64>>("free");  // what the disk has beyond the bytes kept free, per look
    QTest::addColumn<bool>("requested");      // whether the request went out at all
    QTest::addColumn<qint64>("maxReceived");  // bytes the download may have taken before it stopped
    const qint64 MiB = 1 << 20;
    Answer endless{200, pattern(64 * 1024)};
    endless.fault = Answer::Endless;
    QTest::newRow("endless body of no length") << endless << QList<qint64>{2 * MiB} << true << 3 * MiB;
    // The disk fills under the download: the next look at it stops the body.
    QTest::newRow("disk fills while the body comes")
        << endless << QList<qint64>{100 * MiB, 0} << true << kestu::kSpaceCheckBytes + MiB;
    QTest::newRow("declared length does not fit") << Answer{200, pattern(3 << 20)} << QList<qint64>{1 * MiB} << true
                                                  << qint64(0);
    Answer chunked = fault(Answer::Chunked, pattern(3 << 20));
    chunked.chunkBytes = 256 * 1024;
    QTest::newRow("chunked body does not fit") << chunked << QList<qint64>{1 * MiB} << true << 2 * MiB;
    QTest::newRow("disk full before it starts") << Answer{200, "x"} << QList<qint64>{-1} << false << qint64(0);
}

void DownloadTest::fullDisk()
{
    QFETCH(Answer, answer);
    QFETCH(QList<qint64>, free);
    QFETCH(bool, requested);
    QFETCH(qint64, maxReceived);
    HttpStub stub;
    stub.on("/pkg", answer);
    QTemporaryDir dir;
    const QString dest = dir.filePath("pkg.zip");
    int looks = 0;
    QString lookedAt;
    // A small disk: what it had at each look, less what the download wrote to it.
    kestu::setFreeSpaceOverride([&](const QString &path) {
        lookedAt = path;
        qint64 used = 0;
        for (const QFileInfo &f : QDir(dir.path()).entryInfoList(QDir::Files))
            used += f.size();
        return kestu::kKeepFreeBytes + free.value(qMin(looks++, free.size() - 1)) - used;
    });
    kestu::Download d;
    d.toFile(QUrl(stub.base() + "/pkg"), dest, {});
    const kestu::DownloadResult r = run(d);
    kestu::setFreeSpaceOverride({});
    QVERIFY(!r.ok);
    QVERIFY2(r.error.startsWith("No space left on device ("), qPrintable(r.error));
    QVERIFY(r.failedLocally);
    QVERIFY2(r.bytes <= maxReceived, qPrintable(QString::number(r.bytes)));
    QCOMPARE(!stub.requests.isEmpty(), requested);
    QCOMPARE(QFileInfo(lookedAt).path(), dir.path());
    QVERIFY(looks < 10);  // looked at now and then, not per piece
    QVERIFY(QDir(dir.path()).isEmpty());

    // The same answer on a disk with room arrives whole, unless it has no end.
    if (answer.fault == Answer::Endless || !requested)
        return;
    kestu::setFreeSpaceOverride([](const QString &) { return kestu::kKeepFreeBytes + (4 << 20); });
    kestu::Download fits;
    fits.toFile(QUrl(stub.base() + "/pkg"), dest, {});
    const kestu::DownloadResult fitted = run(fits);
    kestu::setFreeSpaceOverride({});
    QVERIFY2(fitted.ok, qPrintable(fitted.error));
    QCOMPARE(readAll(dest), answer.body);
}

void DownloadTest::bodyEndsAtItsDeclaredLength()
{
    // A server that sends more than it declared: nothing past the declared length is written.
    HttpStub stub;
    Answer over{200, pattern(3 << 20)};
    over.fault = Answer::Overlong;
    over.faultAt = 100000;
    stub.on("/pkg", over);
    QTemporaryDir dir;
    kestu::Download d;
    d.toFile(QUrl(stub.base() + "/pkg"), dir.filePath("pkg.zip"), {});
    const kestu::DownloadResult r = run(d);
    QVERIFY(r.bytes <= 100000);
    QVERIFY(QFileInfo(dir.filePath("pkg.zip")).size() <= 100000);
    QVERIFY(!QFile::exists(dir.filePath("pkg.zip.part")));
}

void DownloadTest::https()
{
    if (!HttpStub::tlsAvailable())
        QSKIP("no TLS in this build");
    QSslConfiguration trust = HttpStub::trustingTestCa();
    kestu::Download::Options opt;
    opt.ssl = &trust;

    HttpStub good(HttpStub::Tls::Trusted);
    good.on("/apps.php", 200, "{}");
    kestu::Download a;
    a.toMemory(QUrl(good.base() + "/apps.php"), opt);
    const kestu::DownloadResult trusted = run(a);
    QVERIFY2(trusted.ok, qPrintable(trusted.error));
    QCOMPARE(trusted.body, QByteArray("{}"));

    HttpStub untrusted(HttpStub::Tls::Untrusted);
    untrusted.on("/apps.php", 200, "{}");
    kestu::Download b;
    b.toMemory(QUrl(untrusted.base() + "/apps.php"), opt);
    const kestu::DownloadResult refused = run(b);
    QVERIFY(!refused.ok);
    QVERIFY(refused.body.isEmpty());

    // From https down to http is refused by the redirect policy.
    HttpStub plain;
    plain.on("/x", 200, "plain");
    good.redirect("/down", plain.base() + "/x");
    kestu::Download c;
    c.toMemory(QUrl(good.base() + "/down"), opt);
    QVERIFY(!run(c).ok);
    QVERIFY(plain.requests.isEmpty());
}

void DownloadTest::finishedOnceEvenWhenDeletedInSlot()
{
    HttpStub stub;
    stub.on("/x", 200, "x");
    auto *d = new kestu::Download;
    QPointer<kestu::Download> alive(d);
    int calls = 0;
    connect(d, &kestu::Download::finished, d, [&calls, d](const kestu::DownloadResult &) {
        ++calls;
        d->deleteLater();
    });
    d->toMemory(QUrl(stub.base() + "/x"), {});
    QTRY_VERIFY(alive.isNull());
    QCOMPARE(calls, 1);

    // Deleting a running download removes its partial file.
    stub.on("/stall", fault(Answer::StallBody, pattern(1000), 500));
    QTemporaryDir dir;
    auto *e = new kestu::Download;
    bool sawData = false;
    connect(e, &kestu::Download::progress, [&](qint64, qint64) { sawData = true; });
    e->toFile(QUrl(stub.base() + "/stall"), dir.filePath("f"), {});
    QTRY_VERIFY(sawData);
    QVERIFY(QFile::exists(dir.filePath("f.part")));
    delete e;
    QVERIFY(QDir(dir.path()).isEmpty());
}

void DownloadTest::handsOverItsResultAndGoes_data()
{
    QTest::addColumn<bool>("toFile");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("cancel");
    QTest::newRow("memory, ok") << false << 200 << false;
    QTest::newRow("file, ok") << true << 200 << false;
    QTest::newRow("memory, refused status") << false << 404 << false;
    QTest::newRow("file, refused status") << true << 500 << false;
    QTest::newRow("file, cancelled") << true << 200 << true;
}

// The value carries everything a caller reads; the download deletes itself after it.
void DownloadTest::handsOverItsResultAndGoes()
{
    QFETCH(bool, toFile);
    QFETCH(int, status);
    QFETCH(bool, cancel);
    HttpStub stub;
    stub.redirect("/a", "/x");
    stub.on("/x", cancel ? fault(Answer::StallBody, pattern(100000), 5000) : Answer{status, "the body"});
    QTemporaryDir dir;
    const QString dest = dir.filePath("out.bin");
    auto *d = new kestu::Download;
    QPointer<kestu::Download> alive(d);
    d->deleteWhenFinished();
    QList<kestu::DownloadResult> got;
    connect(d, &kestu::Download::finished, [&got](const kestu::DownloadResult &r) { got << r; });
    if (cancel)
        connect(d, &kestu::Download::progress, d, [d](qint64 received, qint64) {
            if (received >= 5000)
                d->cancel();
        });
    if (toFile)
        d->toFile(QUrl(stub.base() + "/a"), dest, {});
    else
        d->toMemory(QUrl(stub.base() + "/a"), {});
    QTRY_VERIFY_WITH_TIMEOUT(alive.isNull(), 10000);
    QCOMPARE(got.size(), 1);
    const kestu::DownloadResult r = got[0];
    const bool ok = status == 200 && !cancel;
    QCOMPARE(r.ok, ok);
    QCOMPARE(r.cancelled, cancel);
    QVERIFY(!r.failedLocally);
    QCOMPARE(r.error.isEmpty(), ok);
    if (cancel)
        QCOMPARE(r.error, QString("cancelled"));
    else
        QCOMPARE(r.httpStatus, status);
    QCOMPARE(r.path, toFile ? dest : QString());
    QCOMPARE(r.body, !toFile && ok ? QByteArray("the body") : QByteArray());
    if (ok) {
        QCOMPARE(r.finalUrl.path(), QString("/x"));
        QCOMPARE(r.bytes, qint64(8));
    }
    QCOMPARE(QFile::exists(dest), toFile && ok);
    QVERIFY(!QFile::exists(dest + ".part"));
}

// kestu::download: the request's target and options reach the download, the result reaches
// the context once, and a context that goes first takes the download with it, unheard.
void DownloadTest::oneCallBoundToAContext()
{
    HttpStub stub;
    stub.on("/x", 200, "the body");
    stub.on("/stall", fault(Answer::StallBody, pattern(100000), 5000));
    QTemporaryDir dir;
    const QString dest = dir.filePath("out.bin");

    auto *context = new QObject;
    QList<kestu::DownloadResult> got;
    auto hear = [&got](const kestu::DownloadResult &r) { got << r; };
    QPointer<kestu::Download> d = kestu::download({QUrl(stub.base() + "/x"), dest, {}}, context, hear);
    QVERIFY(d && d->running());
    QTRY_VERIFY_WITH_TIMEOUT(d.isNull(), 10000);
    QCOMPARE(got.size(), 1);
    QVERIFY2(got[0].ok, qPrintable(got[0].error));
    QCOMPARE(got[0].path, dest);
    QCOMPARE(readAll(dest), QByteArray("the body"));

    // Into memory, with the caller's options.
    kestu::Download::Options small;
    small.maxBytes = 3;
    d = kestu::download({QUrl(stub.base() + "/x"), QString(), small}, context, hear);
    QTRY_VERIFY_WITH_TIMEOUT(d.isNull(), 10000);
    QCOMPARE(got.size(), 2);
    QVERIFY(!got[1].ok);
    QVERIFY2(got[1].error.contains("larger"), qPrintable(got[1].error));

    // Watched and cancelled through the pointer handed back.
    bool sawData = false;
    d = kestu::download({QUrl(stub.base() + "/stall"), dest, {}}, context, hear);
    connect(d, &kestu::Download::progress, d, [&sawData, d](qint64 received, qint64) {
        sawData = true;
        if (received >= 5000)
            d->cancel();
    });
    QTRY_VERIFY_WITH_TIMEOUT(d.isNull(), 10000);
    QVERIFY(sawData);
    QCOMPARE(got.size(), 3);
    QVERIFY(got[2].cancelled);
    QCOMPARE(readAll(dest), QByteArray("the body"));  // the old file stays whole
    QVERIFY(!QFile::exists(dest + ".part"));

    // The context goes while the body comes: no result, no partial file.
    sawData = false;
    d = kestu::download({QUrl(stub.base() + "/stall"), dest, {}}, context, hear);
    connect(d, &kestu::Download::progress, [&sawData](qint64, qint64) { sawData = true; });
    QTRY_VERIFY(sawData);
    QVERIFY(QFile::exists(dest + ".part"));
    delete context;
    QVERIFY(d.isNull());
    QVERIFY(!QFile::exists(dest + ".part"));
    testsupport::waitfor::readyEvents();
    QCOMPARE(got.size(), 3);
}

QTEST_MAIN(DownloadTest)
#include "test_download.moc"
