// The catalogue refresh and the package descriptor downloads against the stand-in
// services: when a refresh is due, what replaces the catalogue, what every failure leaves
// behind, the start-up deadline and what comes after it, and the descriptor queue and its
// archives.
#include "packagefixture.h"
#include "catalogue/catalogue.h"
#include "common/clock.h"
#include "common/download.h"
#include "common/timing.h"
#include "httpstub.h"
#include "kestu.h"
#include "catalogue/downloadmanager.h"
#include "kestustart.h"
#include "services/kesstart.h"
#include "services/password_key.h"
#include "testsupport.h"
#include "windowsupport.h"
#include "ui_kestu.h"
#include "files.h"

#include <QJsonDocument>
#include <QTextEdit>
#include <QUrlQuery>
#include <QtTest>

using testsupport::readAll;

using testsupport::app;
using testsupport::HttpStub;
using Answer = testsupport::HttpStub::Answer;

// Lets QtTest carry an Answer through QVariant: the failure and deadline tables have a column of
// this type and read it back with QFETCH. The declaration has to come before the first
// addColumn<Answer>() and sit outside any namespace.
Q_DECLARE_METATYPE(Answer)

namespace {
// The moment the clock is pinned to for every test. It holds whole seconds because stamps are
// stored as Qt::TextDate text, which has no milliseconds: a stamp written from it compares equal
// as text.
const QDateTime kNow = QDateTime(QDate(2026, 3, 14), QTime(9, 26, 53));

// Builds a 200 answer whose delivery goes wrong or slow, so the status alone never gives the
// failure away. The offset counts body bytes and matters to faults that strike part-way: 50000 in
// a body of about 100000 bytes breaks it near the middle.
Answer withFault(Answer::Fault f, const QByteArray &body, qint64 at = 0)
{
    Answer a{200, body};
    a.fault = f;
    a.faultAt = at;
    return a;
}

// A catalogue as the service sends it: compact, keys in its own order.
const QByteArray kAnswer = R"({"2":{"quorname":"mysql","aid":"2","version":"10.11","type":"service","group_type":"mysql"},)"
                           R"("1":{"aid":"1","quorname":"apache","version":"2.4.62","type":"service","group_type":"webserver"}})";
// The catalogue on disk before a refresh, in a layout no writer of ours produces.
const QByteArray kOld = "{ \"1\" : { \"aid\" : \"1\", \"quorname\" : \"apache\" } }";

// Reads the id out of a request address with the percent-encoding undone, so "appid=a%26b%20%232"
// comes back as "a&b #2" and can be compared with the registry's own text.
QString appidOf(const QString &target)
{
    return QUrlQuery(QUrl(target)).queryItemValue("appid", QUrl::FullyDecoded);
}
}  // namespace

// QtTest runs init() and cleanup() around every data row, not just every test, so each row starts
// with a new root folder, new boxes and a new HTTP stub. The statics it touches (the clock, the
// timings, Kestu::wait) outlive a window and must be set or put back by hand.
class CatalogueTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void catalogueShape_data();
    void catalogueShape();
    void dueAtStartUp_data();
    void dueAtStartUp();
    void refreshWritesTheAnswerReindented();
    void failedRefreshLeavesCatalogueAlone_data();
    void failedRefreshLeavesCatalogueAlone();
    void startupRequestsShareOneDeadline_data();
    void startupRequestsShareOneDeadline();
    void slowDownloadsAreUsedWhenTheyCome();
    void footerCheckDoesNotEndTheRefreshWait();
    void descriptorQueue();
    void descriptorArchives_data();
    void descriptorArchives();
    void descriptorArchiveReplacesLinksInThePackageFolder();
    void addressesEncodeTheId_data();
    void addressesEncodeTheId();

private:
    QScopedPointer<testsupport::TempRoot> root;
    QScopedPointer<testsupport::Boxes> boxes;
    QScopedPointer<HttpStub> stub;
    // The start-up deadline as useFastTimings() left it, kept so that cleanup() can put it back
    // after init() or a test has changed it.
    int defaultDeadlineMs = 0;
    QString log(const Kestu &w) const { return w.ui->textEdit->toPlainText(); }
    // Stores the time of the last refresh as lying this many seconds before the pinned now. A
    // negative age gives a stamp in the future.
    void stamp(qint64 ageSeconds) { kesstart::_writeSettings("appsJson", kNow.addSecs(-ageSeconds).toString(Qt::TextDate)); }
};

void CatalogueTest::init()
{
    // Has to come first: the lines below read one of the timings it leaves and override others.
    testsupport::useFastTimings();
    defaultDeadlineMs = kestu::timing::startupDeadlineMs;
    // Short enough that the stalling answers fail quickly. Tests with deliberately slow answers
    // raise it, or the stall timer would end their downloads.
    kestu::timing::downloadStallMs = 400;
    kestu::timing::startupDeadlineMs = 3000;
    kestu::setClock([] { return kNow; });
    // Static, so a test that ended while a request was still out could leave it true for the next
    // window.
    Kestu::wait = false;
    root.reset(new testsupport::TempRoot);
    boxes.reset(new testsupport::Boxes);
    stub.reset(new HttpStub);
    // Needs the stub to exist already, as its base address is what the services are pointed at.
    root->offline(stub->base());
    // The start-up update check gets a normal answer unless a test sets another one, which keeps
    // it out of the way of the catalogue and descriptor checks.
    stub->on("/update-binary.php", 200, "Your KESTU is upto date");
}

void CatalogueTest::cleanup()
{
    stub.reset();
    boxes.reset();
    root.reset();
    // An empty function takes the pinned clock away again.
    kestu::setClock({});
    kestu::timing::downloadStallMs = 30000;
    kestu::timing::startupDeadlineMs = defaultDeadlineMs;
}

void CatalogueTest::catalogueShape_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("catalogue");
    QTest::newRow("records") << kAnswer << true;
    QTest::newRow("error object") << QByteArray(R"({"error":"unavailable","code":503})") << false;
    QTest::newRow("empty object") << QByteArray("{}") << false;
    QTest::newRow("a record without quorname") << QByteArray(R"({"1":{"aid":"1"}})") << false;
    // One bad record spoils the whole catalogue: the good record beside it is not enough.
    QTest::newRow("one good record, one string") << QByteArray(R"({"1":{"aid":"1","quorname":"a"},"2":"x"})") << false;
}

void CatalogueTest::catalogueShape()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, catalogue);
    QString why;
    // The reason must be filled in exactly when the answer is rejected, which is why its emptiness
    // is compared with the same flag.
    QCOMPARE(kestu::isCatalogue(QJsonDocument::fromJson(answer).object(), &why), catalogue);
    QCOMPARE(why.isEmpty(), catalogue);
}

void CatalogueTest::dueAtStartUp_data()
{
    QTest::addColumn<QString>("stampText");  // "age:N" seconds before now, or the text itself
    QTest::addColumn<bool>("hasCatalogue");
    QTest::addColumn<bool>("refreshed");
    QTest::newRow("fresh") << "age:10" << true << false;
    // The limit itself still counts as fresh. 86400 seconds is not due and 86401 is, so the
    // comparison has to be "older than", not "at least".
    QTest::newRow("exactly a day old") << "age:86400" << true << false;
    QTest::newRow("a day and a second old") << "age:86401" << true << true;
    QTest::newRow("no stamp") << "" << true << true;
    QTest::newRow("catalogue missing") << "age:10" << false << true;
    // The age comes out as -3600 here. A plain "older than a day" test would call that fresh until
    // the clock caught up, so a future stamp has to count as due by itself.
    QTest::newRow("stamp in the future") << "age:-3600" << true << true;
    QTest::newRow("stamp that does not parse") << "yesterday-ish" << true << true;
}

void CatalogueTest::dueAtStartUp()
{
    QFETCH(QString, stampText);
    QFETCH(bool, hasCatalogue);
    QFETCH(bool, refreshed);
    // "age:86401" becomes stamp(86401), and "age:-3600" a stamp an hour ahead. Other text is
    // stored as it is, and the empty text stores nothing, which is the case of no stamp at all.
    if (stampText.startsWith("age:"))
        stamp(stampText.mid(4).toLongLong());
    else if (!stampText.isEmpty())
        kesstart::_writeSettings("appsJson", stampText);
    if (hasCatalogue)
        root->write("/kestu/json/kestu_apps.json", kOld);
    // Registered without a query, yet it answers the request with "?in=json&arch=mac64" too. It
    // must be in place before the window is made, because the refresh belongs to start-up.
    stub->on("/apps.php", 200, kAnswer);
    Kestu w;
    testsupport::startUp(w);
    QCOMPARE(stub->requests.filter("/apps.php").size(), refreshed ? 1 : 0);
    if (refreshed) {
        QCOMPARE(stub->requests.filter("/apps.php").first(), QString("/apps.php?in=json&arch=mac64"));
        // A refresh moves the stamp to now, so the next start within a day does not ask again.
        QCOMPARE(kesstart::_readSettings("appsJson"), kNow.toString(Qt::TextDate));
    }
}

void CatalogueTest::refreshWritesTheAnswerReindented()
{
    // Many small pieces give the same file as one piece: the answer re-indented.
    Answer pieces = withFault(Answer::Chunked, kAnswer);
    // The answer is 189 bytes long, so it arrives in 27 pieces, with cuts in the middle of keys
    // and values.
    pieces.chunkBytes = 7;
    pieces.chunkGapMs = 1;
    for (const Answer &a : {pieces, Answer{200, kAnswer}}) {
        // The first pass leaves a stamp of age 0, so only the missing file makes the refresh due
        // in the second pass. Without this line the second window would not ask, and the check
        // would read the first pass's file.
        QFile::remove(root->file("/kestu/json/kestu_apps.json"));
        stub->on("/apps.php", a);
        Kestu w;
        testsupport::startUp(w);
        const QByteArray written = readAll(root->file("/kestu/json/kestu_apps.json"));
        QCOMPARE(written, QJsonDocument::fromJson(kAnswer).toJson(QJsonDocument::Indented));
        // The service sends "2" first and "quorname" before "aid" in that record. QJsonObject
        // keeps its keys sorted, so the file starts with "1" and "aid".
        QVERIFY(written.startsWith("{\n    \"1\": {\n        \"aid\": \"1\""));
        // The catalogue must be alone in its folder: no partial or temporary file may stay behind.
        QCOMPARE(QDir(root->file("/kestu/json")).entryList(QDir::Files), QStringList{"kestu_apps.json"});
        QCOMPARE(kesstart::_readSettings("appsJson"), kNow.toString(Qt::TextDate));
    }
}

void CatalogueTest::failedRefreshLeavesCatalogueAlone_data()
{
    QTest::addColumn<Answer>("answer");
    // Valid JSON with a proper record when it is complete, so the rows that cut it at 50000 can
    // fail only through the broken transfer, not through the content.
    const QByteArray big = QByteArray(R"({"1":{"aid":"1","quorname":"apache","description":")") + QByteArray(100000, 'x')
                           + "\"}}";
    QTest::newRow("404") << Answer{404, "not here"};
    QTest::newRow("500") << Answer{500, "oops"};
    QTest::newRow("HTML body") << Answer{200, "<html><body>Maintenance</body></html>"};
    QTest::newRow("empty 200") << Answer{200, ""};
    // Parses, and comes with status 200: only the check of the records can turn it down.
    QTest::newRow("error object") << Answer{200, R"({"error":"unavailable","code":503})"};
    QTest::newRow("JSON array") << Answer{200, "[1, 2]"};
    QTest::newRow("truncated body") << withFault(Answer::Short, big, 50000);
    QTest::newRow("reset mid-body") << withFault(Answer::Reset, big, 50000);
    QTest::newRow("stall before answering") << withFault(Answer::Stall, big);
    QTest::newRow("stall mid-body") << withFault(Answer::StallBody, big, 50000);
    // Neither end yields a catalogue: the 302 has an empty body, and the address it names is set
    // up to stall in the test itself.
    Answer redirected{302, ""};
    redirected.location = "/elsewhere";
    QTest::newRow("redirect to a stall") << redirected;
}

void CatalogueTest::failedRefreshLeavesCatalogueAlone()
{
    QFETCH(Answer, answer);
    root->write("/kestu/json/kestu_apps.json", kOld);
    // Ten seconds old and with a catalogue on disk, so start-up sends no request, and the one seen
    // later is the one the test asks for.
    stamp(10);
    Kestu w;  // fresh: no refresh at start-up
    QVERIFY(stub->requests.filter("apps.php").isEmpty());
    const QString before = kesstart::_readSettings("appsJson");

    stub->on("/apps.php", answer);
    stub->on("/elsewhere", withFault(Answer::Stall, ""));
    w.updateAppsJson();  // as the apps manager's opener does, whatever the age
    // The flag must be up as soon as the call returns, before any event is processed.
    QVERIFY(Kestu::wait);
    // The stalling rows end through the 400 ms stall timer, so 5 seconds is ample. What follows
    // must hold once the download object is gone.
    QTRY_VERIFY_WITH_TIMEOUT(!w.appsJsonDownload, 5000);
    QVERIFY(!Kestu::wait);
    QCOMPARE(w.pendingJobs, 0);
    // Compared byte for byte. Because of the odd layout of the old file, even a rewrite of the
    // same records would show here.
    QCOMPARE(readAll(root->file("/kestu/json/kestu_apps.json")), kOld);
    QCOMPARE(kesstart::_readSettings("appsJson"), before);
    QCOMPARE(QDir(root->file("/kestu/json")).entryList(QDir::Files), QStringList{"kestu_apps.json"});
    QVERIFY2(log(w).contains("apps catalogue"), qPrintable(log(w)));
}

void CatalogueTest::startupRequestsShareOneDeadline_data()
{
    QTest::addColumn<QString>("services");  // "refuse", or a fault every route answers with
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<bool>("asked");        // no saved password: the dialog comes
    // 4098 bytes at 50 ms each take over 200 seconds, against a deadline of 300 ms. Bytes keep
    // coming all the time, so a timer that watches for silence has nothing to act on.
    Answer trickle = withFault(Answer::Trickle, QByteArray(4096, ' ') + "{}");
    trickle.chunkGapMs = 50;  // a byte at a time, far inside the stall timer: it never ends here
    for (bool asked : {false, true}) {
        const char *who = asked ? ", password asked" : ", password saved";
        QTest::newRow(qPrintable(QString("refuse") + who)) << "refuse" << Answer{} << asked;
        QTest::newRow(qPrintable(QString("stall") + who)) << "stall" << withFault(Answer::Stall, "") << asked;
        QTest::newRow(qPrintable(QString("trickle") + who)) << "trickle" << trickle << asked;
    }
}

void CatalogueTest::startupRequestsShareOneDeadline()
{
    // Services that refuse, take the connection and never answer, or answer a byte at a
    // time. No stall timer ends anything here, and a wait's own tick limit (60 ticks) lies
    // far past the deadline: only the shared deadline can end the start-up waits in time,
    // and it ends only them.
    QFETCH(QString, services);
    QFETCH(Answer, answer);
    QFETCH(bool, asked);
    // An hour for the stall timer and 60 ticks of 100 ms, 6 seconds, for a wait's own limit: both
    // lie far beyond the 300 ms deadline. All three have to be set before the window is made.
    kestu::timing::downloadStallMs = 3600000;
    kestu::timing::waitTickMs = 100;
    kestu::timing::startupDeadlineMs = 300;
    const bool refuse = services == "refuse";
    if (refuse)
        root->offline("http://127.0.0.1:1");
    for (const char *route : {"/apps.php", "/giveapp.php", "/update-binary.php"})
        stub->on(route, answer);
    // Without the saved password file start-up has to ask, which puts a modal dialog before the
    // waits.
    if (asked)
        QFile::remove(kestu::password::savedPasswordFilePath());
    // Neither package has an info.json, so two descriptors are queued. That gives the later count
    // of a single giveapp request its meaning.
    root->writeRegistry({{"1", app("1", "apache", "service", "webserver", "2.4", "1")},
                         {"2", app("2", "mysql", "service", "mysql", "10.11", "1")}});

    int dialogs = 0;
    // Runs while the window is starting, and the window is declared only further down, so it is
    // looked up among the top-level widgets. The check sits in an inner lambda because QVERIFY
    // expands to a bare return, which a lambda that returns an int cannot contain.
    boxes->dialogHandler = [&](QDialog *) {
        ++dialogs;
        Kestu *k = nullptr;
        for (QWidget *top : QApplication::topLevelWidgets())
            if (!k)
                k = qobject_cast<Kestu *>(top);
        // The dialog waited for none of the requests: no start-up wait ran before it.
        [&] { QVERIFY(k); QCOMPARE(k->startupWaitsRun, 0); }();
        return int(QDialog::Rejected);
    };
    Kestu w;
    testsupport::startUp(w);
    QCOMPARE(dialogs, asked ? 1 : 0);
    QCOMPARE(w.startupWaitsPastDeadline, 0);
    // Zero although requests may still be running: once the deadline has passed they no longer
    // count as jobs the window waits for.
    QCOMPARE(w.pendingJobs, 0);
    QVERIFY(!Kestu::wait);
    const QString shown = log(w);
    // Refused connections fail at once, so the waits end through the failures, each of them is
    // reported, and the deadline checks below do not apply.
    if (refuse) {
        QVERIFY(shown.contains("Could not refresh the apps catalogue"));
        QVERIFY(shown.contains("Could not download the package descriptor of mysql"));
        QVERIFY(shown.contains("Internet connection could not be established!"));
        return;
    }
    // The waits held the window until the deadline, and not a moment past it...
    QVERIFY(w.startupDeadlineOver);
    // ... while every request is still out: the deadline cut none of them short.
    QVERIFY(w.appsJsonDownload && w.appsJsonDownload->running());
    QVERIFY(w.infoDownload && w.infoDownload->running());
    // The update check still exists but no longer holds start-up.
    QVERIFY(w.startupCheck && !w.startupCheck->held);
    QCOMPARE(stub->requests.filter("giveapp").size(), 1);  // one descriptor at a time
    // A request that is merely late is not a failure, so nothing may be reported yet.
    QVERIFY2(!shown.contains("Could not") && !shown.contains("Internet connection"), qPrintable(shown));

    // The apps manager's opener refreshes the catalogue: it waits for the refresh that is
    // still out, which no longer held the start-up waits.
    w.updateAppsJson();
    // Up from 0 before the call: the running download is counted as a job again.
    QCOMPARE(w.pendingJobs, 1);
    QVERIFY(Kestu::wait);
}

void CatalogueTest::slowDownloadsAreUsedWhenTheyCome()
{
    // A slow link: the catalogue and a descriptor take far longer than the start-up waits.
    // The window shows first; each arrives later, replaces what was there and is used.
    kestu::timing::startupDeadlineMs = 100;
    // Well above the 100 ms between pieces, so the slow answers are never taken for stalled ones.
    kestu::timing::downloadStallMs = 5000;
    root->write("/kestu/json/kestu_apps.json", kOld);
    // Three days old, hence due at start-up even though a catalogue is on disk.
    stamp(3 * 86400);
    root->writeRegistry({{"1", app("1", "apache", "service", "webserver", "2.4", "1")}});
    Answer catalogue = withFault(Answer::Trickle, kAnswer);  // the answer offers 2.4.62 over 2.4
    catalogue.chunkBytes = 8;
    catalogue.chunkGapMs = 100;  // about 2 s in all
    stub->on("/apps.php", catalogue);
    const QByteArray zip = testsupport::fixture::zipBytes({testsupport::fixture::file("info.json", R"({"type": "service", "process": ["httpd"]})")});
    Answer descriptor = withFault(Answer::Trickle, zip);
    // About ten pieces whatever the archive's size: 205 bytes would go as 20 at a time, eleven
    // pieces. qMax keeps the size from becoming 0 for a tiny archive.
    descriptor.chunkBytes = qMax(1, zip.size() / 10);
    descriptor.chunkGapMs = 100;  // about 1 s
    stub->on("/giveapp.php", descriptor);

    Kestu w;

    testsupport::startUp(w);
    QCOMPARE(w.startupWaitsPastDeadline, 0);
    // Guards the test itself: had both downloads finished by now, the checks for the old state
    // would prove nothing.
    QVERIFY2(w.appsJsonDownload && w.infoDownload, "the slow downloads were not slow enough to show anything");
    QCOMPARE(readAll(root->file("/kestu/json/kestu_apps.json")), kOld);
    // The old catalogue names no version, so there is no update to offer yet. value(0) tests that
    // the button exists before it is used.
    QVERIFY(w.ui->updateButtons.value(0) && w.ui->updateButtons[0]->isHidden());
    QVERIFY(processList.values(0).isEmpty());

    QTRY_VERIFY_WITH_TIMEOUT(!w.infoDownload, 10000);
    QCOMPARE(Kestu::getJsonObject(root->file("/packages/apache/info.json")).value("type").toString(), QString("service"));
    // The process names come from the descriptor that has just arrived and reach the running
    // window without a restart.
    QCOMPARE(processList.values(0), QStringList{"httpd"});  // the row can show its state now
    QVERIFY(!QFileInfo::exists(root->file("/packages/apache/info.zip")));

    QTRY_VERIFY_WITH_TIMEOUT(!w.appsJsonDownload, 10000);
    QCOMPARE(readAll(root->file("/kestu/json/kestu_apps.json")), QJsonDocument::fromJson(kAnswer).toJson());
    QCOMPARE(QDir(root->file("/kestu/json")).entryList(QDir::Files), QStringList{"kestu_apps.json"});
    QCOMPARE(kesstart::_readSettings("appsJson"), kNow.toString(Qt::TextDate));
    // The new catalogue's 2.4.62 is now compared with the installed 2.4, and the button that was
    // hidden above appears.
    QVERIFY(!w.ui->updateButtons[0]->isHidden());
    QCOMPARE(w.ui->updateButtons[0]->toolTip(), QString("Update to: 2.4.62"));
    QCOMPARE(w.pendingJobs, 0);
    QVERIFY(!Kestu::wait);
    QVERIFY2(!log(w).contains("Could not"), qPrintable(log(w)));
}

void CatalogueTest::footerCheckDoesNotEndTheRefreshWait()
{
    root->write("/kestu/json/kestu_apps.json", kOld);
    stamp(10);
    Kestu w;
    testsupport::startUp(w);
    // Raised only after start-up, because the catalogue's answer is held for 600 ms and the 400 ms
    // from init() would end it as a stall.
    kestu::timing::downloadStallMs = 5000;
    Answer slow{200, kAnswer};
    slow.delayMs = 600;
    stub->on("/apps.php", slow);
    w.updateAppsJson();
    QCOMPARE(w.pendingJobs, 1);
    // Start-up has already made one such check, so the click is recognised by the count going up
    // by one.
    const int checks = stub->requests.filter("update-binary").size();
    DownloadManager::visible = false;  // set again once the footer's answer is carried out
    w.on_pushButton_4_clicked();  // the footer's update check, answered at once
    // Three steps have to be over before the wait is looked at: the request arrived, it was
    // answered, and the window acted on the answer. Looking sooner would pass even if the footer's
    // check did end the catalogue's wait.
    QTRY_COMPARE(stub->requests.filter("update-binary").size(), checks + 1);
    QTRY_VERIFY(stub->log.last().answeredMs >= 0);
    QTRY_VERIFY(DownloadManager::visible);
    QVERIFY2(Kestu::wait, "the footer's check ended the catalogue's wait");
    QCOMPARE(w.pendingJobs, 1);
    QTRY_VERIFY_WITH_TIMEOUT(!Kestu::wait, 5000);
    QCOMPARE(readAll(root->file("/kestu/json/kestu_apps.json")), QJsonDocument::fromJson(kAnswer).toJson());
}

void CatalogueTest::descriptorQueue()
{
    const QByteArray good = testsupport::fixture::zipBytes({testsupport::fixture::file("info.json", R"({"type": "service", "process": ["x"]})")});
    QVERIFY(!good.isEmpty());
    Answer held{200, good};
    held.delayMs = 150;  // each answer is held a while: a second request meanwhile would show
    stub->on("/giveapp.php", held);
    // Only the address of id 1 gets this 404, while the other ids fall back to the general route.
    // The failure comes first in the queue, so it shows whether the rest still gets its turn.
    stub->on("/giveapp.php?version=4.4&arch=mac64&appid=1&sp=1", Answer{404, "no such app", 150});
    // One case per entry: a failing download, an id with characters that mean something in a
    // query, a descriptor already on disk, an entry that is no object, a name that leads out of
    // the packages folder, and a plain one at the end that is reached only if the queue gets past
    // all of them.
    root->writeRegistry({{"1", app("1", "apache", "service", "webserver", "2.4", "1")},
                         {"2", app("a&b #2", "mysql", "service", "mysql", "10.11", "1")},
                         {"3", app("3", "php82", "app", "php", "8.2", "1")},
                         {"4", QJsonValue("not a member")},
                         {"5", app("5", "../evil", "service", "webserver", "1", "0")},
                         {"6", app("6", "nginx", "service", "webserver", "1.24", "0")}});
    root->write("/packages/php82/info.json", "");  // there, even if empty: never fetched again
    root->write("/kestu/json/kestu_apps.json", kOld);
    stamp(10);
    Kestu w;
    testsupport::startUp(w);

    QStringList asked;
    // The same address logged several times in a row counts once, and the first is kept: A, A, B
    // becomes A, B. A repeat after another address would still show up.
    const QList<HttpStub::Request> requests = [&] {
        QList<HttpStub::Request> out;
        for (const HttpStub::Request &r : stub->log)
            if (r.target.startsWith("/giveapp.php") && (out.isEmpty() || out.last().target != r.target))
                out.append(r);
        return out;
    }();
    for (const HttpStub::Request &r : requests)
        asked << appidOf(r.target);
    QCOMPARE(asked, (QStringList{"1", "a&b #2", "6"}));  // registry order; the id arrives whole
    // The parameter after the id must survive it. With "a&b #2" left unencoded, the "#" would
    // start a fragment and cut off the rest.
    for (const HttpStub::Request &r : requests)
        QVERIFY2(r.target.endsWith("&sp=1"), qPrintable(r.target));
    // Each request may arrive only after the one before it was answered.
    for (int i = 1; i < requests.size(); ++i)
        QVERIFY2(requests[i].arrivedMs >= requests[i - 1].answeredMs, "two descriptor downloads at once");

    QVERIFY(!QFileInfo::exists(root->file("/packages/apache/info.json")));  // the failure did not stop the queue
    QCOMPARE(Kestu::getJsonObject(root->file("/packages/mysql/info.json")).value("type").toString(), QString("service"));
    QCOMPARE(Kestu::getJsonObject(root->file("/packages/nginx/info.json")).value("type").toString(), QString("service"));
    QCOMPARE(readAll(root->file("/packages/php82/info.json")), QByteArray());
    // Hidden entries are listed as well, so a leftover archive or temporary file would show. For
    // apache an empty list also covers a folder that was never made.
    for (const QString &name : {"apache", "mysql", "nginx"})
        QCOMPARE(QDir(root->file("/packages/" + name)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 name == QString("apache") ? QStringList() : QStringList{"info.json"});
    // "/packages/../evil" would land here, next to the packages folder.
    QVERIFY(!QFileInfo::exists(root->file("/evil")));
    QVERIFY(log(w).contains("Could not download the package descriptor of apache"));
    QVERIFY(log(w).contains("Skipped the package descriptor of \"../evil\""));
    QCOMPARE(w.pendingJobs, 0);
    QVERIFY(!Kestu::wait);
}

void CatalogueTest::descriptorArchives_data()
{
    using namespace testsupport::fixture;
    QTest::addColumn<QByteArray>("zip");
    QTest::addColumn<QStringList>("placed");  // what the package folder holds afterwards
    QTest::addColumn<QString>("problem");     // part of the reason, empty when none
    const QByteArray info = R"({"type": "service"})";
    // The expected names are in QDir's default order, by name, and cover only the top level: a
    // folder is listed without what is inside it.
    QTest::newRow("descriptor and a file") << testsupport::fixture::zipBytes({file("info.json", info), file("httpd.conf", "Listen 80\n")})
                                           << QStringList{"httpd.conf", "info.json"} << "";
    QTest::newRow("folder before its file") << testsupport::fixture::zipBytes({file("conf/extra/a.conf", "a"), file("info.json", info)})
                                            << QStringList{"conf", "info.json"} << "";
    // Unpacked in order and without a check, the link would send the second entry into /tmp. The
    // sound info.json behind it must not be placed either.
    QTest::newRow("link, then a file through it")
        << testsupport::fixture::zipBytes({symlink("conf", "/tmp"), file("conf/kestu-descriptor-probe", "x"), file("info.json", info)})
        << QStringList() << "conf";
    // Two levels up from packages/app is the root folder, which the test searches for the probe
    // afterwards.
    QTest::newRow("parent folder part") << testsupport::fixture::zipBytes({file("../../kestu-descriptor-probe", "x"), file("info.json", info)})
                                        << QStringList() << "..";
    // The broken descriptor must not stay, or it would count as present and never be fetched
    // again. The file beside it may stay.
    QTest::newRow("info.json that does not parse")
        << testsupport::fixture::zipBytes({file("info.json", "<html>"), file("httpd.conf", "x")}) << QStringList{"httpd.conf"} << "info.json";
    QTest::newRow("info.json that is a folder") << testsupport::fixture::zipBytes({file("info.json/x", "x")}) << QStringList() << "info.json";
    QTest::newRow("no info.json") << testsupport::fixture::zipBytes({file("readme", "x")}) << QStringList{"readme"} << "no info.json";
    // A zip keeps its directory of entries at the end, so cutting off the second half takes that
    // directory away.
    QByteArray truncated = testsupport::fixture::zipBytes({file("info.json", noise(20000)), file("b", noise(20000))});
    truncated.chop(truncated.size() / 2);
    QTest::newRow("truncated archive") << truncated << QStringList() << "";
    QTest::newRow("not a zip") << QByteArray("<html>502 Bad Gateway</html>") << QStringList() << "";
    // Small on the wire, huge unpacked.
    QByteArray bomb = "{\"type\": \"service\", \"pad\": \"" + QByteArray(int(kestu::descriptorUnpackedMaxBytes) + 100, ' ') + "\"}";
    // A long run of spaces packs very small, so the archive passes the size limit on downloads.
    // Unpacked it is over descriptorUnpackedMaxBytes, and only that limit can stop it, as the JSON
    // itself is well formed.
    QTest::newRow("zip bomb") << testsupport::fixture::zipBytes({file("info.json", bomb)}) << QStringList() << "";
}

void CatalogueTest::descriptorArchives()
{
    QFETCH(QByteArray, zip);
    QFETCH(QStringList, placed);
    QFETCH(QString, problem);
    // Keeps every row below the download limit, so that a rejection comes from the unpacking.
    QVERIFY(zip.size() < kestu::descriptorArchiveMaxBytes);
    const QString dir = root->file("/packages/app");
    QDir().mkpath(dir);
    root->write("/packages/app/info.zip", zip);
    // A probe left by an earlier run would otherwise look like an entry that got out.
    QFile::remove("/tmp/kestu-descriptor-probe");
    const QString reason = kestu::installDescriptorArchive(dir + "/info.zip", dir);
    // Taken away before the folder is listed, so the list holds only what the unpacking placed.
    QFile::remove(dir + "/info.zip");
    // Success needs both an expected info.json and no expected problem. Rows such as the truncated
    // archive have an empty problem text too, but must still give some reason: the contains()
    // check below accepts any reason for them.
    if (placed.contains("info.json") && problem.isEmpty())
        QVERIFY2(reason.isEmpty(), qPrintable(reason));
    else
        QVERIFY(!reason.isEmpty());
    QVERIFY2(reason.contains(problem), qPrintable(reason));
    QCOMPARE(QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), placed);
    QVERIFY(!QFileInfo::exists("/tmp/kestu-descriptor-probe"));
    QVERIFY(!QFileInfo::exists(root->file("/kestu-descriptor-probe")));
    if (placed.contains("info.json"))
        QVERIFY(!Kestu::getJsonObject(dir + "/info.json").isEmpty());
}

void CatalogueTest::descriptorArchiveReplacesLinksInThePackageFolder()
{
    // A link already in the package folder is replaced by the archive's file, never followed.
    QTemporaryDir outside;
    const QString victim = outside.filePath("httpd.conf");
    QFile v(victim);
    QVERIFY(v.open(QIODevice::WriteOnly));
    v.write("keep me");
    v.close();
    const QString dir = root->file("/packages/app");
    QDir().mkpath(dir);
    // One link to a file and one to a folder: writing through the first would change the victim,
    // through the second it would add x.conf to the outside folder.
    QVERIFY(QFile::link(victim, dir + "/httpd.conf"));
    QVERIFY(QFile::link(outside.path(), dir + "/conf"));
    root->write("/packages/app/info.zip",
                testsupport::fixture::zipBytes({testsupport::fixture::file("info.json", "{}"), testsupport::fixture::file("httpd.conf", "new"),
                               testsupport::fixture::file("conf/x.conf", "x")}));
    // An empty reason means success. A descriptor of "{}" is enough for that: it has to be a JSON
    // object, not one with members.
    QCOMPARE(kestu::installDescriptorArchive(dir + "/info.zip", dir), QString());
    QCOMPARE(readAll(victim), QByteArray("keep me"));
    QVERIFY(!QFileInfo(dir + "/httpd.conf").isSymLink());
    QCOMPARE(readAll(dir + "/httpd.conf"), QByteArray("new"));
    QVERIFY(!QFileInfo::exists(outside.filePath("x.conf")));
    QVERIFY(!QFileInfo(dir + "/conf").isSymLink());
}

void CatalogueTest::addressesEncodeTheId_data()
{
    QTest::addColumn<QString>("aid");
    QTest::addColumn<QString>("tail");
    QTest::newRow("plain id unchanged") << "42" << "appid=42";
    // Left as it is, this id would add a second "sp" parameter and cut the address at "#".
    // Encoded, "&", "=" and "#" become %26, %3D and %23, and the whole text stays one value.
    QTest::newRow("query characters") << "1&sp=0#x" << "appid=1%26sp%3D0%23x";
    QTest::newRow("space and slash") << "a b/c" << "appid=a%20b%2Fc";
    QTest::newRow("empty") << "" << "appid=";
}

void CatalogueTest::addressesEncodeTheId()
{
    QFETCH(QString, aid);
    QFETCH(QString, tail);
    const QString url = Kestu::getAppDownloadUrl(aid);
    QCOMPARE(url, stub->base() + "/giveapp.php?version=4.4&arch=mac64&" + tail);
    QCOMPARE(Kestu::getAppDownloadUrl(aid), url);
    // The way back: with another parameter added, as the queue's requests have it, decoding must
    // return exactly the id that went in, the empty one included.
    QCOMPARE(QUrlQuery(QUrl(url + "&sp=1", QUrl::TolerantMode)).queryItemValue("appid", QUrl::FullyDecoded), aid);
}

// Creates the QApplication that the windows and dialogs need. The .moc include below is required
// because the Q_OBJECT class is defined in a source file, not in a header.
QTEST_MAIN(CatalogueTest)
#include "test_catalogue.moc"
