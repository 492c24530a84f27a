// The first-run installer: its rows and queue order, the auto-installer feed, whole runs
// from the stand-in services with real archives, failures that fail one row, the retry and
// cancel boxes, closing while busy, and the main window's rebuild that follows a run.
#include "packagefixture.h"
#include "catalogue/installapp.h"
#include "catalogue/installerrules.h"
#include "catalogue/ui_installapp.h"
#include "common/diskspace.h"
#include "common/globals.h"
#include "widgets/modal.h"
#include "httpstub.h"
#include "kestu.h"
#include "kestustart.h"
#include "services/kesstart.h"
#include "testsupport.h"
#include "windowsupport.h"
#include "common/movejournal.h"
#include "ui_kestu.h"
#include "files.h"
#include "cataloguerecord.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QMessageBox>
#include <QMovie>
#include <QProgressBar>
#include <QPushButton>
#include <QTextEdit>
#include <QtTest>

using testsupport::readAll;

using testsupport::HttpStub;

namespace {

// The path serves two purposes: the stub answers under it, and the tests look for it in the list
// of requests. It must therefore match the program's request character for character, parameter
// order included. The id comes last, so a substring search for id 1 would also hit id 10; the
// stack served below keeps to one-digit ids.
QString giveapp(const QString &aid) { return "/giveapp.php?version=4.4&arch=mac64&appid=" + aid; }
const QString kFeed = "/updates.php?version=latest&panel=kestu&in=json";

// isDefault is a string because only the text "1" makes an app a default one; rowsFromCatalogue
// has a record with the number 1 that stays out. The fields given here go to the shared record
// builder as extras.
QJsonObject catalogueRecord(const QString &aid, const QString &name, const QString &fullname, const QString &group,
                            const QString &isDefault, const QString &version = "1.0")
{
    return testsupport::catalogueRecord(aid, name, group,
                                        {{"fullname", fullname}, {"version", version}, {"mod", "3"},
                                         {"default", isDefault}, {"description", ""}});
}

QStringList fullNames(const QVector<kestu::installer::Entry> &q)
{
    QStringList out;
    for (const kestu::installer::Entry &e : q)
        out.append(e.fullname);
    return out;
}

// Builds rows without a catalogue. The name is the full name in lower case without spaces, and the
// position gives the version and the id: "PHP 8.1" at index 2 becomes "php8.1", "1.2" and "3". An
// empty list still yields the auto-installer's row, which stands last as it does in rows made from
// a catalogue.
QVector<kestu::installer::Row> rowsOf(const QStringList &fullnames)
{
    QVector<kestu::installer::Row> rows;
    for (int i = 0; i < fullnames.size(); ++i)
        rows.append({fullnames[i], fullnames[i].toLower().remove(' '), "1." + QString::number(i), QString::number(i + 1)});
    rows.append(kestu::installer::autoInstallerRow());
    return rows;
}

// Turns a row's icon into a word that can be compared. The movie is asked first, because a label
// that plays one has no pixmap to look at. An empty string means no icon yet, and "?" means a
// picture that is neither of the two known ones, so an unexpected icon fails a comparison and is
// not taken for a blank.
QString iconState(QLabel *label)
{
    if (label->movie())
        return "busy";
    const QPixmap p = label->pixmap(Qt::ReturnByValue);
    if (p.isNull())
        return "";
    // QPixmap has no comparison of its own, so both sides go through QImage, which compares the
    // pictures' contents.
    if (p.toImage() == QPixmap(":icons/images/download.png").toImage())
        return "ok";
    if (p.toImage() == QPixmap(":icons/images/download_fail.png").toImage())
        return "fail";
    return "?";
}

// Keeps what the window showed when it went away.
class Watch : public QObject
{
public:
    // The filter goes on in the constructor, so a Watch has to be made after the window and before
    // the step that closes it. Each window needs its own Watch.
    explicit Watch(InstallApp *w) : window(w) { w->installEventFilter(this); }
    // Becomes null when the window is deleted. runToEnd waits for exactly that, and the filter
    // below checks it before touching the labels.
    QPointer<InstallApp> window;
    QStringList icons, names, versions;
    bool hidden = false;

protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        // At the Hide event the labels still exist; once the window is deleted they can no longer
        // be read. The lists are cleared first, so if the window is hidden more than once the last
        // state counts.
        if (e->type() == QEvent::Hide && window) {
            hidden = true;
            icons.clear();
            names.clear();
            versions.clear();
            for (int i = 0; i < window->ui->rowCount; ++i) {
                icons.append(iconState(window->ui->iconLabels[i]));
                names.append(window->ui->nameLabels[i]->text());
                versions.append(window->ui->versionLabels[i]->text());
            }
        }
        // Returning false lets the event go on to the window, so watching does not change how it
        // closes.
        return false;
    }
};

}  // namespace

// QtTest calls each private slot as a test, with init and cleanup around every row of its data
// table, so no row sees the files or answers of the one before. With the served stack the queue is
// PHP 8.2, Quorvelline, Apache, Adminer; tests that index icons or labels by 0 to 3 rely on that
// order.
class InstallAppTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void queueOrder_data();
    void queueOrder();
    void rowsFromCatalogue();
    void feedLinks_data();
    void feedLinks();
    void registryAndCompleteness();

    void wholeRun();
    void withoutCatalogueNothingIsWritten();
    void catalogueNamesShowAsWritten();
    void failuresFailTheirRow_data();
    void failuresFailTheirRow();
    void downloadRetryAndCancel();
    void libraryDownloadRetry();
    void feedFailures_data();
    void feedFailures();
    void closingWhileBusy();
    void linksAtAutoInstallerScratchNames_data();
    void linksAtAutoInstallerScratchNames();
    void runFromMainWindow_data();
    void runFromMainWindow();

private:
    QScopedPointer<testsupport::TempRoot> root;
    QScopedPointer<testsupport::Boxes> boxes;
    // Holds the answers by path and records the requests in order. Setting a path a second time
    // replaces its answer, which is how a test breaks one download or repairs it before a retry.
    QScopedPointer<HttpStub> stub;
    QScopedPointer<QTemporaryDir> scratch;
    // Kestu::te points at this widget without owning it, so the pointer has to be cleared before
    // the widget goes.
    QScopedPointer<QTextEdit> log;

    // Reads the pane as plain text. Had a name been taken as markup, its tags would be missing
    // here.
    QString logText() const { return Kestu::te ? Kestu::te->toPlainText() : QString(); }

    // A package archive: the tarball (unless left out), the descriptor and any extra files.
    QByteArray packageZip(const QString &name, const QJsonObject &descriptor, const QList<testsupport::fixture::Entry> &tarEntries,
                          const QList<testsupport::fixture::Entry> &extras = {}, bool withTarball = true)
    {
        const QString zip = testsupport::fixture::buildPackage(scratch->path(), {name, descriptor, tarEntries, withTarball, {}, extras});
        // An empty path means the fixture could not be built. This function returns a value, so
        // QVERIFY, which leaves with a bare return, cannot be used; qFatal stops the whole run
        // instead.
        if (zip.isEmpty())
            qFatal("package");
        return readAll(zip);
    }

    // A stack of three default apps and a library: PHP 8.2 (needs the library), Apache (with a
    // configuration copy to seed) and Adminer (unpacked by "install_path" into the web root),
    // a non-default app, and the auto-installer.
    void serveStack()
    {
        // Only records 1, 2 and 3 are default apps and get rows. Record 5 has "default" set to "0"
        // and is installed solely because the PHP package asks for it; record 7 should be neither
        // offered nor fetched.
        root->writeCatalogue(QJsonObject{
            {"1", catalogueRecord("1", "apache", "Apache", "webserver", "1", "2.4.57")},
            {"2", catalogueRecord("2", "php82", "PHP 8.2", "php", "1", "8.2.7")},
            {"3", catalogueRecord("3", "adminer", "Adminer", "tools", "1", "4.8.1")},
            {"5", catalogueRecord("5", "libz", "Zlib", "libraries", "0", "1.2.13")},
            {"7", catalogueRecord("7", "mysql", "MySQL", "mysql", "0")},
        });
        // The link leads back to the stub over plain http. That is accepted only because the
        // service asked is itself on the loopback address, as feedLinks spells out.
        stub->on(kFeed, 200, QJsonDocument(QJsonObject{{"link", stub->base() + "/files/quorvelline.zip"}}).toJson());
        const QString quor = scratch->filePath("quor.zip");
        // The last entry climbs out of the folder it is unpacked in. wholeRun expects it to be
        // left out while the rest of the archive installs. A QVERIFY that fails here leaves
        // serveStack only; the calling test runs on but is already marked as failed.
        QVERIFY(testsupport::fixture::writeZip(quor, {testsupport::fixture::dir("enduser"), testsupport::fixture::file("enduser/index.php", "<?php"),
                                         testsupport::fixture::file("enduser/install.php", "<?php"), testsupport::fixture::file("cron.php", "<?php"),
                                         testsupport::fixture::file("../escaped.php", "no")}));
        stub->on("/files/quorvelline.zip", 200, readAll(quor));
        // The two "restore" paths in the descriptor match the two extra files in the package:
        // wholeRun finds the contents of httpd.conf and httpd.conf.original at those paths. The
        // tarball also carries an entry that climbs two folders up, which must not appear
        // anywhere, and a program file with mode 0755.
        stub->on(giveapp("1"),
                 200,
                 packageZip("apache",
                            QJsonObject{{"quorname", "apache"},
                                        {"space", "12"},
                                        {"restore", QJsonObject{{"default", "/apps/apache/kestu/httpd.conf"},
                                                                {"original", "/apps/apache/kestu/httpd.conf.original"}}}},
                            {testsupport::fixture::dir("bin"), testsupport::fixture::file("bin/httpd", "#!/bin/sh\n", 0755),
                             testsupport::fixture::file("../../outside.txt", "no"), testsupport::fixture::file("conf/x", "x")},
                            {testsupport::fixture::file("httpd.conf", "Listen 8080\n"), testsupport::fixture::file("httpd.conf.original", "Listen 80\n")}));
        // The "requires" member names the library and its id, 5. It makes the PHP row fetch a
        // second package before the row counts as done.
        stub->on(giveapp("2"), 200,
                 packageZip("php82",
                            QJsonObject{{"quorname", "php82"},
                                        {"requires", QJsonObject{{"libz", QJsonObject{{"aid", "5"}, {"fullname", "Zlib"}}}}}},
                            {testsupport::fixture::file("bin/php", "#!/bin/sh\n", 0755)}));
        // With "install_path" set the files go to /www/adminer, so /apps/adminer must not exist
        // after the run.
        stub->on(giveapp("3"), 200,
                 packageZip("adminer", QJsonObject{{"quorname", "adminer"}, {"install_path", "www/adminer"}},
                            {testsupport::fixture::file("index.php", "<?php // adminer")}));
        stub->on(giveapp("5"), 200,
                 packageZip("libz", QJsonObject{{"quorname", "libz"}}, {testsupport::fixture::file("lib/libz.so", "ELF")}));
        // The marker that makes the installer due. A complete run removes it; after a failed or
        // cancelled run the tests expect it to be still there.
        root->write("/kestu/data/run1.txt", "");
    }

    // Opens the window and waits until it is ready (or gone).
    InstallApp *open()
    {
        // The window has no owner here and deletes itself when it closes, so it is held by a
        // QPointer. If it closes during the wait, the caller gets null.
        QPointer<InstallApp> w = new InstallApp;
        w->show();
        // The window counts as downloading from the moment it is shown until the feed is dealt
        // with, including a failed answer, its box and the retry. The result of the wait is not
        // used, so callers check the window's state themselves.
        QTest::qWaitFor([&w] { return !w || !w->isDownloading; }, 10000);
        return w;
    }

    // Presses Continue and waits for the window to go.
    void runToEnd(InstallApp *w, Watch &watch)
    {
        // The button is enabled only once the feed has given a usable link; a click on a disabled
        // button would do nothing and the wait below would run out.
        QVERIFY(w->ui->continueButton->isEnabled());
        QTest::mouseClick(w->ui->continueButton, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!watch.window, 20000);
    }
};

void InstallAppTest::init()
{
    testsupport::useFastTimings();
    root.reset(new testsupport::TempRoot);
    boxes.reset(new testsupport::Boxes);
    stub.reset(new HttpStub);
    scratch.reset(new QTemporaryDir);
    // Needs both the root and the stub, so it follows their creation. From here on the program's
    // service address is the stub's.
    root->offline(stub->base());
    log.reset(new QTextEdit);
    Kestu::te = log.data();
    // The counter is static and outlives a window, so it has to start from zero for each test.
    InstallApp::counter = 0;
}

void InstallAppTest::cleanup()
{
    // The override is global to the program; left in place, a simulated full disk would fail the
    // tests that follow.
    kestu::setFreeSpaceOverride({});
    for (QWidget *w : QApplication::topLevelWidgets())
        if (qobject_cast<InstallApp *>(w) || qobject_cast<Kestu *>(w))
            delete w;
    // Pool tasks may still be working on files under the root. They have to finish before the root
    // and the scratch folder are removed below.
    QThreadPool::globalInstance()->waitForDone();
    // Cleared before the widget is deleted, so that nothing can log through a dangling pointer.
    Kestu::te = nullptr;
    log.reset();
    stub.reset();
    boxes.reset();
    root.reset();
    scratch.reset();
}

// Columns: the default apps' full names in row order, and the queue's full names.
void InstallAppTest::queueOrder_data()
{
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QStringList>("queue");
    // The expected orders can be worked out by hand. Start with the auto-installer in front of the
    // rows, exchange each PHP row with the first place in turn, then exchange the auto-installer
    // with the second place. Here Q, Apache, MySQL, PHP becomes PHP, Apache, MySQL, Q and then
    // PHP, Q, MySQL, Apache, which is why MySQL ends up before Apache.
    QTest::newRow("PHP first, auto-installer second")
        << QStringList{"Apache", "MySQL", "PHP 8.1"} << QStringList{"PHP 8.1", "Quorvelline", "MySQL", "Apache"};
    QTest::newRow("no PHP") << QStringList{"Apache", "MySQL"} << QStringList{"Apache", "Quorvelline", "MySQL"};
    // With a single app no exchange takes place, so the auto-installer stays first even though the
    // app is a PHP build.
    QTest::newRow("one app: never reordered") << QStringList{"PHP 8.2"} << QStringList{"Quorvelline", "PHP 8.2"};
    QTest::newRow("no default app") << QStringList() << QStringList{"Quorvelline"};
    // Traced: Q, 7.4, Apache, 8.2 becomes 7.4, Q, Apache, 8.2 and then 8.2, Q, Apache, 7.4. The
    // auto-installer is already second, so nothing else moves.
    QTest::newRow("two PHP builds: the later first")
        << QStringList{"PHP 7.4", "Apache", "PHP 8.2"} << QStringList{"PHP 8.2", "Quorvelline", "Apache", "PHP 7.4"};
    // The match is on "PHP" in capitals. If it ignored case, phpMyAdmin would be moved to the
    // front.
    QTest::newRow("lower-case php does not count")
        << QStringList{"Apache", "phpMyAdmin"} << QStringList{"Apache", "Quorvelline", "phpMyAdmin"};
    // The auto-installer must be told apart by more than the start of its name. Otherwise this app
    // would be mistaken for it and moved, or given the wrong kind and link.
    QTest::newRow("an app named like the auto-installer is an app")
        << QStringList{"Apache", "Quorvelline Tools", "MySQL"}
        << QStringList{"Apache", "Quorvelline", "Quorvelline Tools", "MySQL"};
}

void InstallAppTest::queueOrder()
{
    QFETCH(QStringList, rows);
    QFETCH(QStringList, queue);
    // The function given as the last argument turns an id into a download link, so the test can
    // check that each app's entry carries the link for its own id and the auto-installer's entry
    // carries the feed's link.
    const QVector<kestu::installer::Entry> q = kestu::installer::queue(rowsOf(rows), QUrl("https://q.example/q.zip"),
                                                         [](const QString &aid) { return "https://p.example/" + aid; });
    QCOMPARE(fullNames(q), queue);
    for (const kestu::installer::Entry &e : q) {
        const bool autoInstaller = e.fullname == "Quorvelline";
        QCOMPARE(e.kind == kestu::installer::Kind::AutoInstaller, autoInstaller);
        QCOMPARE(e.url, autoInstaller ? QUrl("https://q.example/q.zip") : QUrl("https://p.example/" + e.aid));
    }
}

void InstallAppTest::rowsFromCatalogue()
{
    // As text "10" sorts before "2", so Apache comes before PHP in the rows. Record 3 is not a
    // default app, and record 4 has the number 1 where a string is needed, which leaves two apps
    // and the auto-installer.
    root->writeCatalogue(QJsonObject{{"2", catalogueRecord("2", "php82", "PHP 8.2", "php", "1", "8.2.7")},
                                     {"10", catalogueRecord("10", "apache", "Apache", "webserver", "1", "2.4")},
                                     {"3", catalogueRecord("3", "mysql", "MySQL", "mysql", "0")},
                                     {"4", QJsonObject{{"default", 1}, {"quorname", "x"}}}});
    stub->on(kFeed, 200, R"({"link": "https://q.example/quorvelline.zip"})");
    QPointer<InstallApp> w = open();
    // Key order as text, "default" only as the string "1", the auto-installer last.
    QCOMPARE(w->ui->names, QVector<QString>({"apache", "php82", "quorvelline"}));
    QCOMPARE(w->ui->aids, QVector<QString>({"10", "2", "quor"}));
    QCOMPARE(w->ui->rowCount, 3);
    // Labels follow the queue: PHP first, the auto-installer second.
    QStringList names, versions;
    for (int i = 0; i < 3; ++i) {
        names.append(w->ui->nameLabels[i]->text());
        versions.append(w->ui->versionLabels[i]->text());
    }
    QCOMPARE(names, QStringList({"PHP 8.2", "Quorvelline", "Apache"}));
    QCOMPARE(versions, QStringList({"v8.2.7", "Latest", "v2.4"}));
    QCOMPARE(w->windowTitle(), QString("Install Apps"));
    QCOMPARE(w->size(), QSize(355, 280));
    // The auto-installer's folder is there as soon as the window is ready, before anything is
    // downloaded.
    QVERIFY(QFileInfo(root->file("/kestu/quorvelline")).isDir());
    // Opening the window asks for the feed and nothing else; no archive is fetched before Continue
    // is pressed.
    QCOMPARE(stub->requests, QStringList({kFeed}));

    // Sizes past 2^31 bytes keep their share of the bar.
    w->downloadProgress(Q_INT64_C(3000000000), Q_INT64_C(4000000000));
    // QProgressBar counts in int, which ends at 2147483647, so 3000000000 cannot be put in as it
    // is. The values have to be scaled: 3000000000 of 4000000000 must read as 0.75 of whatever
    // maximum the bar uses.
    QVERIFY(w->ui->progressBar->maximum() > 0);
    QCOMPARE(double(w->ui->progressBar->value()) / w->ui->progressBar->maximum(), 0.75);
    // More bytes done than announced, nine thousand million against six, must stop at the full bar
    // and not run past it or wrap round.
    w->unZippingProgress(Q_INT64_C(9000000000), "PHP 8.2", Q_INT64_C(6000000000));
    QCOMPARE(w->ui->progressBar->value(), w->ui->progressBar->maximum());
    QCOMPARE(w->ui->progressBar->format(), QString("Unzipping PHP 8.2 files... %p%"));

    // Ready: closing asks nothing.
    QVERIFY(w->close());
    QTRY_VERIFY(!w);
    QCOMPARE(boxes->seen.size(), 0);
}

// Columns: the feed's body; the link taken from it; whether it may be fetched when the service
// was asked at http://127.0.0.1 (the stand-in) and at https://updates.example.
void InstallAppTest::feedLinks_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("localService");
    QTest::addColumn<bool>("remoteService");
    QTest::newRow("https") << QByteArray(R"({"link": "https://cdn.example/q.zip", "v": 1})")
                           << "https://cdn.example/q.zip" << true << true;
    // Plain http is accepted only if both the link and the service that gave it are local. A
    // remote service cannot send the program to a loopback address over http.
    QTest::newRow("http on loopback") << QByteArray(R"({"link": "http://127.0.0.1:9/q.zip"})") << "http://127.0.0.1:9/q.zip"
                                      << true << false;
    QTest::newRow("http elsewhere") << QByteArray(R"({"link": "http://cdn.example/q.zip"})") << "http://cdn.example/q.zip"
                                    << false << false;
    // An empty, absent or non-string link and a body that is not JSON give the same empty string,
    // so callers have a single failure value to handle.
    QTest::newRow("empty link") << QByteArray(R"({"link": ""})") << "" << false << false;
    QTest::newRow("no link") << QByteArray(R"({"url": "https://cdn.example/q.zip"})") << "" << false << false;
    QTest::newRow("link not a string") << QByteArray(R"({"link": 5})") << "" << false << false;
    QTest::newRow("not JSON") << QByteArray("<html>down</html>") << "" << false << false;
    // The length is given because the text holds a NUL byte, at which the constructor without a
    // length would stop. It is 37 bytes of JSON, the NUL and 7 letters: 45.
    QTest::newRow("text after a NUL byte is ignored")
        << QByteArray(R"({"link": "https://cdn.example/q.zip"})" "\0garbage", 45) << "https://cdn.example/q.zip" << true
        << true;
    QTest::newRow("other scheme") << QByteArray(R"({"link": "file:///etc/passwd"})") << "file:///etc/passwd" << false
                                  << false;
    QTest::newRow("https without host") << QByteArray(R"({"link": "https:///q.zip"})") << "https:///q.zip" << false
                                        << false;
}

void InstallAppTest::feedLinks()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, link);
    QFETCH(bool, localService);
    QFETCH(bool, remoteService);
    QCOMPARE(kestu::installer::feedLink(body), link);
    // The service is on port 8999 while the accepted http link uses port 9, so the two need to
    // share the loopback address but not the port.
    QCOMPARE(kestu::installer::acceptableLink(QUrl(link), QUrl("http://127.0.0.1:8999")), localService);
    QCOMPARE(kestu::installer::acceptableLink(QUrl(link), QUrl("https://updates.example")), remoteService);
}

void InstallAppTest::registryAndCompleteness()
{
    // Records 2 and 9 share the folder name php82, so the name alone cannot tell which build is
    // installed. Record 5 lacks several fields, to show what the registry puts in their place.
    const QJsonObject catalogue{{"1", catalogueRecord("1", "apache", "Apache", "webserver", "1")},
                                {"2", catalogueRecord("2", "php82", "PHP 8.2", "php", "1")},
                                {"9", catalogueRecord("9", "php82", "PHP 8.2 (other build)", "php", "0")},
                                {"5", QJsonObject{{"aid", "5"}, {"quorname", "libz"}, {"group_type", "libraries"}}}};
    // Each pair is a folder name and an id, and both must agree with a catalogue record. "ghost"
    // has no record, and "apache" comes with id 7 while the catalogue lists it under 1, so neither
    // reaches the registry.
    const QVector<kestu::installer::Installed> installed{{"libz", "5"}, {"php82", "2"}, {"ghost", "8"}, {"apache", "7"}};
    const QJsonObject r = kestu::installer::registryFor(installed, catalogue);
    // Only pairs really installed: not the other build of the same folder name, not an aid
    // whose record has another folder name, not a name without a record.
    QCOMPARE(r.keys(), QStringList({"2", "5"}));
    // Fields the record lacks become empty strings, while "default" is "1" although the record has
    // none.
    QCOMPARE(r.value("5").toObject(),
             QJsonObject({{"aid", "5"}, {"name", "libz"}, {"fullname", ""}, {"version", ""}, {"default", "1"},
                          {"group_type", "libraries"}, {"type", ""}, {"mod", ""}}));
    QCOMPARE(r.value("2").toObject().value("default"), QJsonValue("1"));

    const QVector<kestu::installer::Row> rows = kestu::installer::rows(catalogue);
    // Apache is reported although a pair with its name is present, because the id beside it is not
    // the row's. An empty list is what a complete installation looks like.
    QCOMPARE(kestu::installer::notInstalled(rows, installed), QStringList({"Apache"}));
    // Libraries do not make up for a missing app.
    QCOMPARE(kestu::installer::notInstalled(rows, {{"libz", "5"}, {"libz", "5"}, {"php82", "2"}}), QStringList({"Apache"}));
    QCOMPARE(kestu::installer::notInstalled(rows, {{"apache", "1"}, {"php82", "2"}}), QStringList());
}

void InstallAppTest::wholeRun()
{
    serveStack();
    QPointer<InstallApp> w = open();
    Watch watch(w);
    QCOMPARE(w->queueFullNames(), QStringList({"PHP 8.2", "Quorvelline", "Apache", "Adminer"}));
    runToEnd(w, watch);

    QCOMPARE(watch.names, QStringList({"PHP 8.2", "Quorvelline", "Apache", "Adminer"}));
    QCOMPARE(watch.icons, QStringList({"ok", "ok", "ok", "ok"}));
    // The rows are worked through one after another: the library is requested directly after the
    // app that needs it, and the next row starts only after that.
    QCOMPARE(stub->requests, QStringList({kFeed, giveapp("2"), giveapp("5"), "/files/quorvelline.zip", giveapp("1"),
                                          giveapp("3")}));
    // Files in place; archives and tarballs gone; unsafe entries left out.
    for (const char *f : {"/apps/php82/bin/php", "/apps/libz/lib/libz.so", "/apps/apache/bin/httpd",
                          "/www/adminer/index.php", "/kestu/quorvelline/enduser/index.php", "/kestu/quorvelline/cron.php",
                          "/packages/apache/info.json", "/packages/libz/info.json"})
        QVERIFY2(QFileInfo(root->file(f)).isFile(), f);
    // The tarball gives this file mode 0755, and unpacking has to keep the executable bit.
    QVERIFY(QFileInfo(root->file("/apps/apache/bin/httpd")).isExecutable());
    for (const char *f : {"/packages/apache/apache.zip", "/packages/apache/apache.tar.gz", "/packages/libz/libz.zip",
                          "/packages/libz/libz.tar.gz", "/kestu/quorvelline/quorvelline.zip", "/kestu/escaped.php",
                          "/outside.txt", "/apps/outside.txt", "/apps/adminer"})
        QVERIFY2(!QFileInfo::exists(root->file(f)), f);
    // Configuration copies seeded.
    QCOMPARE(readAll(root->file("/apps/apache/kestu/httpd.conf")), QByteArray("Listen 8080\n"));
    QCOMPARE(readAll(root->file("/apps/apache/kestu/httpd.conf.original")), QByteArray("Listen 80\n"));
    // Adminer, under the web root, has no copies to seed and nothing is said about it.
    QVERIFY2(!log->toPlainText().contains("Could not"), qPrintable(log->toPlainText()));

    // One fresh registry: every app and library installed, all default, nothing else.
    const QJsonObject registry = Kestu::getJsonObject(root->file("/kestu/data/apps"));
    // The library is listed beside the apps, while the auto-installer, which is not in the
    // catalogue, has no member. Record 7 was not installed and is absent.
    QCOMPARE(registry.keys(), QStringList({"1", "2", "3", "5"}));
    for (const QJsonValue &m : registry)
        QCOMPARE(m.toObject().value("default"), QJsonValue("1"));
    QCOMPARE(registry.value("1").toObject().value("version"), QJsonValue("2.4.57"));
    QVERIFY(!QFileInfo::exists(root->file("/kestu/data/run1.txt")));
    QCOMPARE(boxes->seen.size(), 0);
    // One for each queue entry; the library belongs to the PHP row and is not counted separately.
    QCOMPARE(InstallApp::counter, 4);
}

// No catalogue arrives: the window gives up waiting, offers the auto-installer alone, and its
// end writes no registry, so the installer stays due.
void InstallAppTest::withoutCatalogueNothingIsWritten()
{
    serveStack();
    QFile::remove(kestu_apps_json);
    // This member belongs to no record of the stack, so any rewrite of the registry would show in
    // the comparison at the end.
    root->write("/kestu/data/apps", R"({"9": {"aid": "9"}})");
    QPointer<InstallApp> w = open();
    // Without a catalogue there are no app rows. The auto-installer needs only the feed, so it is
    // still offered and installed.
    QCOMPARE(w->ui->rowCount, 1);
    QCOMPARE(w->queueFullNames(), QStringList({"Quorvelline"}));
    Watch watch(w);
    runToEnd(w, watch);
    QCOMPARE(watch.icons, QStringList({"ok"}));
    QVERIFY(QFileInfo::exists(root->file("/kestu/quorvelline/enduser/index.php")));
    QCOMPARE(readAll(root->file("/kestu/data/apps")), QByteArray(R"({"9": {"aid": "9"}})"));
    QVERIFY(QFileInfo::exists(root->file("/kestu/data/run1.txt")));
    QVERIFY(logText().contains("The apps catalogue is missing"));
}

// A name that would be markup in a rich-text widget shows as it is written, in the rows
// and in the log pane.
void InstallAppTest::catalogueNamesShowAsWritten()
{
    const QString evil = "<b>Evil</b><img src=x>";
    serveStack();
    root->writeCatalogue(QJsonObject{{"1", catalogueRecord("1", "evil", evil, "tools", "1", "<i>2</i>")}});
    // A package without its tarball makes the row fail, which forces a log line that contains the
    // name. With one app the auto-installer is first, so this app is at index 1.
    stub->on(giveapp("1"), 200, packageZip("evil", QJsonObject{{"quorname", "evil"}}, {}, {}, false));
    QPointer<InstallApp> w = open();
    QCOMPARE(w->queueFullNames(), QStringList({"Quorvelline", evil}));
    for (QLabel *label : {w->ui->nameLabels[1], w->ui->versionLabels[1]})
        QCOMPARE(label->textFormat(), Qt::PlainText);
    QCOMPARE(w->ui->nameLabels[1]->text(), evil);
    QCOMPARE(w->ui->versionLabels[1]->text(), QString("v<i>2</i>"));
    Watch watch(w);
    runToEnd(w, watch);
    // The whole line is compared, not a part of it: if the pane had read the name as markup, the
    // tags would have vanished and no line would be equal.
    QVERIFY2(logText().split('\n').contains(evil + ": the package holds no evil.tar.gz"), qPrintable(logText()));
}

// Columns: what goes wrong, which row (queue order PHP, Quorvelline, Apache, Adminer) fails,
// the registry members written, and a line the log must hold.
void InstallAppTest::failuresFailTheirRow_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QStringList>("icons");
    QTest::addColumn<QStringList>("registry");
    QTest::addColumn<QString>("logLine");
    // Apache is the third icon and record 1, so a fault in its package alone fails the third icon
    // and leaves 2, 3 and 5 in the registry. Most faults below follow this pattern.
    QTest::newRow("package without tarball") << "no tarball" << QStringList{"ok", "ok", "fail", "ok"}
                                             << QStringList{"2", "3", "5"} << "the package holds no apache.tar.gz";
    QTest::newRow("archive not a zip") << "not a zip" << QStringList{"ok", "ok", "fail", "ok"}
                                       << QStringList{"2", "3", "5"} << "Apache Installation failed!";
    QTest::newRow("broken tarball") << "bad tarball" << QStringList{"ok", "ok", "fail", "ok"}
                                    << QStringList{"2", "3", "5"} << "Apache Installation failed!";
    // A library's failure fails the row of the app that needs it. Neither 2 nor 5 is registered,
    // and the other rows go on.
    QTest::newRow("library fails") << "library" << QStringList{"fail", "ok", "ok", "ok"} << QStringList{"1", "3"}
                                   << "Zlib";
    QTest::newRow("unsafe folder name") << "unsafe name" << QStringList{"ok", "ok", "fail", "ok"}
                                        << QStringList{"2", "3", "5"} << "is not a valid folder name";
    QTest::newRow("archive cannot be created") << "no package folder" << QStringList{"ok", "ok", "fail", "ok"}
                                               << QStringList{"2", "3", "5"} << "Could not create";
    QTest::newRow("install_path leaves the root") << "install_path" << QStringList{"ok", "ok", "ok", "fail"}
                                                  << QStringList{"1", "2", "5"} << "climbs out";
    QTest::newRow("link in the package archive") << "zip link" << QStringList{"ok", "ok", "fail", "ok"}
                                                 << QStringList{"2", "3", "5"} << "Apache Installation failed!";
    // The registry is complete here because the auto-installer has no member in it, yet the run
    // still counts as incomplete and the marker stays.
    QTest::newRow("auto-installer archive broken") << "auto-installer" << QStringList{"ok", "fail", "ok", "ok"}
                                                   << QStringList{"1", "2", "3", "5"} << "Quorvelline Installation failed!";
    QTest::newRow("no room for an archive") << "disk full" << QStringList{"ok", "ok", "fail", "ok"}
                                            << QStringList{"2", "3", "5"} << "No space left on device";
    QTest::newRow("done record not written") << "no done record" << QStringList{"ok", "ok", "fail", "ok"}
                                             << QStringList{"2", "3", "5"} << "Apache Installation failed!";
    QTest::newRow("no room for the auto-installer") << "disk full for the auto-installer"
                                                    << QStringList{"ok", "fail", "ok", "ok"}
                                                    << QStringList{"1", "2", "3", "5"} << "No space left on device";
}

void InstallAppTest::failuresFailTheirRow()
{
    QFETCH(QString, fault);
    QFETCH(QStringList, icons);
    QFETCH(QStringList, registry);
    QFETCH(QString, logLine);
    serveStack();
    if (fault == "no tarball")
        stub->on(giveapp("1"), 200, packageZip("apache", QJsonObject{{"quorname", "apache"}}, {}, {}, false));
    if (fault == "not a zip")
        stub->on(giveapp("1"), 200, "this is no zip archive");
    // The package itself is a sound zip, and only the file under the tarball's name is noise. The
    // first unpacking step therefore succeeds and the second one fails, unlike "not a zip", which
    // stops at the first.
    if (fault == "bad tarball")
        stub->on(giveapp("1"), 200,
                 packageZip("apache", QJsonObject{{"quorname", "apache"}}, {},
                            {testsupport::fixture::file("apache.tar.gz", testsupport::fixture::noise(4000))}, false));
    if (fault == "zip link")
        stub->on(giveapp("1"), 200,
                 packageZip("apache", QJsonObject{{"quorname", "apache"}}, {testsupport::fixture::file("bin/httpd", "x")},
                            {testsupport::fixture::symlink("install.php", "/etc/passwd")}));
    if (fault == "library")
        stub->on(giveapp("5"), 200, packageZip("libz", QJsonObject{{"quorname", "libz"}}, {}, {}, false));
    // The name is changed in the catalogue and not in the package, so it has to be refused before
    // anything is requested; the last check of this test confirms that.
    if (fault == "unsafe name") {
        QJsonObject c = Kestu::getJsonObject(kestu_apps_json);
        QJsonObject a = c.value("1").toObject();
        a.insert("quorname", "../apache");
        c.insert("1", a);
        root->writeCatalogue(c);
    }
    // A plain file stands where the package folder should be made, so the archive has nowhere to
    // go.
    if (fault == "no package folder")
        root->write("/packages/apache", "a file where the folder goes");
    if (fault == "install_path")
        stub->on(giveapp("3"), 200,
                 packageZip("adminer", QJsonObject{{"quorname", "adminer"}, {"install_path", "../outside/"}},
                            {testsupport::fixture::file("index.php", "<?php")}));
    if (fault == "auto-installer")
        stub->on("/files/quorvelline.zip", 200, "no zip");
    if (fault.startsWith("disk full")) {
        // One archive's folder has no room: the other rows go on.
        const QString full = root->file(fault.endsWith("auto-installer") ? "/kestu/quorvelline" : "/packages/apache");
        // Half the reserve that must stay free counts as no room at all, while every other path
        // reports 2 to the power of 40 bytes. Only the chosen folder is affected, which shows that
        // a full disk fails one row and not the run.
        kestu::setFreeSpaceOverride([full](const QString &path) {
            return path.startsWith(full) ? kestu::kKeepFreeBytes / 2 : Q_INT64_C(1) << 40;
        });
    }

    // The hook returns an error number for the journal being committed, or 0 to let it through.
    // Only Apache's journal fails, at the point where its finished move would be recorded.
    if (fault == "no done record")
        kestu::MoveJournal::commitFault() = [](const QString &journal) {
            return journal.endsWith("/apache.journal") ? ENOSPC : 0;
        };

    QPointer<InstallApp> w = open();
    Watch watch(w);
    runToEnd(w, watch);  // the run never stalls on a failed row
    // The hook is global, so it is taken out as soon as the run is over; the recovery further down
    // has to work without it.
    kestu::MoveJournal::commitFault() = {};
    QCOMPARE(watch.icons, icons);
    QCOMPARE(Kestu::getJsonObject(root->file("/kestu/data/apps")).keys(), registry);
    QVERIFY2(logText().contains(logLine), qPrintable(logText()));
    // The summary appears for every fault in the table, the auto-installer's included.
    QVERIFY(logText().contains("Not installed: "));
    const QStringList lines = logText().split('\n');
    if (fault == "no done record") {
        QVERIFY2(lines.indexOf("Apache Installation failed!") >= 0
                     && lines.value(lines.indexOf("Apache Installation failed!") + 1).contains("No space left on device"),
                 qPrintable(logText()));
        // The empty list shows that the failed commit left recovery with nothing to report.
        QCOMPARE(kestu::MoveJournal::recoverFolder(kestu::MoveJournal::folder()), QStringList());
    }
    if (fault.startsWith("disk full")) {
        // Not a network failure, and no box offering to download again.
        QVERIFY2(!logText().contains("Internet connection"), qPrintable(logText()));
        const QString row = fault.endsWith("auto-installer") ? "Quorvelline" : "Apache";
        QVERIFY2(lines.contains(row + " Installation failed!"), qPrintable(logText()));
    }
    if (fault == "bad tarball") {
        // The tarball cannot be opened: said first, then the row's own line, then why.
        const int at = lines.indexOf("Failed to unzip!");
        QVERIFY2(at >= 0, qPrintable(logText()));
        QCOMPARE(lines.value(at + 1), QString("Apache Installation failed!"));
        QVERIFY(!lines.value(at + 2).isEmpty());
    }
    QVERIFY(QFileInfo::exists(root->file("/kestu/data/run1.txt")));  // offered again
    QCOMPARE(boxes->seen.size(), 0);
    QVERIFY(!QFileInfo::exists(root->file("/outside")));
    // A failed row leaves nothing of its app: no folder, no staging, no package leftovers.
    QVERIFY(!QFileInfo::exists(root->file("/apps/apache~new")));
    QVERIFY(!QFileInfo::exists(root->file("/kestu/data/jobs")));
    // "no package folder" is left out because the test itself put a file at /packages/apache,
    // which is still there after the run.
    if (icons[2] == "fail" && fault != "no package folder")
        QVERIFY2(!QFileInfo::exists(root->file("/apps/apache")) && !QFileInfo::exists(root->file("/packages/apache")),
                 qPrintable(fault));
    if (fault == "library")
        QVERIFY(!QFileInfo::exists(root->file("/apps/php82")));
    // Both faults are found before the download, so the service must not see a request for Apache.
    if (fault == "unsafe name" || fault == "no package folder")
        QVERIFY(!stub->requests.contains(giveapp("1")));
}

void InstallAppTest::downloadRetryAndCancel()
{
    serveStack();
    const HttpStub::Answer good = [&] {
        HttpStub::Answer a;
        a.body = packageZip("apache", QJsonObject{{"quorname", "apache"}}, {testsupport::fixture::file("bin/httpd", "x")});
        return a;
    }();
    stub->on(giveapp("1"), 404, "not here");

    // Retry after a 404 fetches the same entry into the same row; the queue is not advanced.
    QStringList titles;
    QStringList iconsAtBox;
    bool partLeft = false;
    QPointer<InstallApp> w = open();
    // The handler runs while the box is open. It notes what the user would see, puts the good
    // archive in place and only then presses Retry, so the second request succeeds. Index 2 is
    // Apache's row.
    kestu::modal::setHandler([&](QDialog *d) {
        auto *box = qobject_cast<QMessageBox *>(d);
        titles.append(box->windowTitle());
        iconsAtBox.append(iconState(w->ui->iconLabels[2]));
        // Collected over all boxes, so a partial file seen at any one of them fails the check
        // below.
        partLeft = partLeft || QFileInfo::exists(root->file("/packages/apache/apache.zip.part"));
        stub->on(giveapp("1"), good);
        kestu::modal::pressButton(box, QMessageBox::Retry);
        return box->result();
    });
    Watch watch(w);
    runToEnd(w, watch);
    QCOMPARE(titles, QStringList({"Download Failed!"}));
    QCOMPARE(iconsAtBox, QStringList({"fail"}));
    QVERIFY(!partLeft);
    // One request that got the 404 and one from the retry. Had the queue moved on instead, there
    // would be only one.
    QCOMPARE(stub->requests.filter(giveapp("1")).size(), 2);
    QCOMPARE(watch.icons, QStringList({"ok", "ok", "ok", "ok"}));
    QVERIFY(!QFileInfo::exists(root->file("/kestu/data/run1.txt")));
    QVERIFY(logText().contains("Internet connection could not be established!"));

    // Cancel (here: Escape, no button pressed) closes the window: nothing is written.
    boxes.reset();  // its end clears the handler above
    // Two separate steps are needed. In a single reset the new object would be made first, and the
    // old one's end would then clear the handler the new one had just set.
    boxes.reset(new testsupport::Boxes);
    // The first run removed the marker and wrote a registry. Both are put back to a known state,
    // so it can be seen that the cancelled run leaves them alone.
    root->write("/kestu/data/run1.txt", "");
    root->write("/kestu/data/apps", "{}");
    stub->on(giveapp("3"), 500, "oops");
    w = open();
    Watch watch2(w);
    runToEnd(w, watch2);
    QCOMPARE(boxes->seen.size(), 1);
    QCOMPARE(boxes->seen[0].title, QString("Download Failed!"));
    QCOMPARE(watch2.icons, QStringList({"ok", "ok", "ok", "fail"}));
    QVERIFY(logText().endsWith("Restart your KESTU"));
    QCOMPARE(readAll(root->file("/kestu/data/apps")), QByteArray("{}"));
    QVERIFY(QFileInfo::exists(root->file("/kestu/data/run1.txt")));
    QVERIFY(!QFileInfo::exists(root->file("/packages/adminer/adminer.zip")));
    QVERIFY(!QFileInfo::exists(root->file("/packages/adminer/adminer.zip.part")));
}

void InstallAppTest::libraryDownloadRetry()
{
    serveStack();
    const QByteArray lib = packageZip("libz", QJsonObject{{"quorname", "libz"}}, {testsupport::fixture::file("lib/libz.so", "ELF")});
    stub->on(giveapp("5"), HttpStub::Answer{200, QByteArray(), 0, true});  // connection dropped
    QPointer<InstallApp> w = open();
    int asked = 0;
    int before = 0;
    kestu::modal::setHandler([&](QDialog *d) {
        auto *box = qobject_cast<QMessageBox *>(d);
        ++asked;
        // The count is taken when the box appears and not assumed to be one, since the network
        // layer may repeat a request whose connection dropped. The test then asks for exactly one
        // more.
        before = stub->requests.filter(giveapp("5")).size();
        stub->on(giveapp("5"), 200, lib);
        kestu::modal::pressButton(box, QMessageBox::Retry);
        return box->result();
    });
    Watch watch(w);
    runToEnd(w, watch);
    QCOMPARE(asked, 1);
    // Only the library again; the app is not fetched twice.
    QCOMPARE(stub->requests.filter(giveapp("5")).size(), before + 1);
    QCOMPARE(stub->requests.filter(giveapp("2")).size(), 1);
    QCOMPARE(watch.icons, QStringList({"ok", "ok", "ok", "ok"}));
    QVERIFY(QFileInfo(root->file("/apps/libz/lib/libz.so")).isFile());
}

// Columns: the feed's answer; whether Retry then reaches a ready window.
void InstallAppTest::feedFailures_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    // Three different failures lead to the same box: an HTTP error, a sound answer with an empty
    // link, and a link that is not accepted.
    QTest::newRow("server error") << 500 << QByteArray("oops");
    QTest::newRow("empty link") << 200 << QByteArray(R"({"link": ""})");
    QTest::newRow("link to another host over http") << 200 << QByteArray(R"({"link": "http://cdn.example/q.zip"})");
}

void InstallAppTest::feedFailures()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    serveStack();
    const QByteArray good = QJsonDocument(QJsonObject{{"link", stub->base() + "/files/quorvelline.zip"}}).toJson();
    stub->on(kFeed, status, body);

    // Retry asks the feed again; nothing was queued by the failed answer.
    int asked = 0;
    kestu::modal::setHandler([&](QDialog *d) {
        auto *box = qobject_cast<QMessageBox *>(d);
        ++asked;
        if (box->windowTitle() != "Internet connection could not be established!!"
            || box->text() != "Internet connection could not be established!!")
            qWarning() << "unexpected box" << box->windowTitle();
        stub->on(kFeed, 200, good);
        kestu::modal::pressButton(box, QMessageBox::Retry);
        return box->result();
    });
    QPointer<InstallApp> w = open();
    QCOMPARE(asked, 1);
    QVERIFY(w);
    // The failed answer and the retry make two requests. The queue checked next holds the
    // auto-installer once, so the failed answer added nothing to it.
    QCOMPARE(stub->requests.filter("updates.php").size(), 2);
    QCOMPARE(w->queueFullNames(), QStringList({"PHP 8.2", "Quorvelline", "Apache", "Adminer"}));
    QVERIFY(w->ui->continueButton->isEnabled());
    // Deleting the window sends no close event, so no question is asked and the finish of a run is
    // not involved.
    delete w;

    // Cancel closes the window and says so; the installer stays due.
    boxes.reset();
    boxes.reset(new testsupport::Boxes);
    stub->on(kFeed, status, body);
    w = new InstallApp;
    w->show();
    QTRY_VERIFY(!w);
    QCOMPARE(boxes->seen.size(), 1);
    QVERIFY(logText().endsWith("Restart your KESTU"));
    QVERIFY(QFileInfo::exists(root->file("/kestu/data/run1.txt")));
}

void InstallAppTest::linksAtAutoInstallerScratchNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("staging folder") << "/kestu/quorvelline~new";
    QTest::newRow("aside of the old folder") << "/kestu/quorvelline~old";
}

void InstallAppTest::linksAtAutoInstallerScratchNames()
{
    // A link at the auto-installer's staging or aside name goes as a link: the folder it
    // names, outside the root, keeps what it holds, and the row installs.
    QFETCH(QString, name);
    serveStack();
    QTemporaryDir canary;
    testsupport::writeFile(canary.filePath("precious.txt"), "keep me");
    const auto outside = testsupport::snapshot(canary.path());
    // The link points to a folder outside the root that holds a file. Clearing the scratch name by
    // following the link would delete that file; the two snapshots would then differ.
    QVERIFY(QFile::link(canary.path(), root->file(name)));
    QPointer<InstallApp> w = open();
    Watch watch(w);
    runToEnd(w, watch);
    QCOMPARE(testsupport::snapshot(canary.path()), outside);
    QCOMPARE(watch.names.value(1), QString("Quorvelline"));
    QCOMPARE(watch.icons.value(1), QString("ok"));
    QVERIFY(QFileInfo(root->file("/kestu/quorvelline/cron.php")).isFile());
    // The check asks whether the path is a link and not whether it exists, because an existence
    // check would follow a link to its target.
    QVERIFY(!QFileInfo(root->file(name)).isSymLink());
}

void InstallAppTest::closingWhileBusy()
{
    serveStack();
    // While the feed request runs, closing asks; No keeps the window.
    HttpStub::Answer slowFeed{200, QJsonDocument(QJsonObject{{"link", stub->base() + "/files/quorvelline.zip"}}).toJson(),
                              300, false};
    stub->on(kFeed, slowFeed);
    QPointer<InstallApp> w = new InstallApp;
    w->show();
    // True straight after show, before the event loop has run, so there is no moment in which
    // closing goes unasked. The feed's answer is held back 300 ms to keep the request open.
    QVERIFY(w->isDownloading);
    // close returns false because the window ignored the event. No answer was queued for the box,
    // which here counts as No.
    QVERIFY(!w->close());
    QCOMPARE(boxes->seen.size(), 1);
    QCOMPARE(boxes->seen[0].title, QString("Downloading is in progress."));
    QCOMPARE(boxes->seen[0].text, QString("If you close downloaded data will be lost. Do you want to close?"));
    QTRY_VERIFY(w->ui->continueButton->isEnabled());

    // During a download, Yes closes: the download stops, no archive is left, nothing written.
    HttpStub::Answer slow;
    // 200000 bytes in pieces of 1000, 20 ms apart, take about 200 × 20 ms = 4 seconds, long enough
    // to close the window in the middle.
    slow.body = testsupport::fixture::noise(200000);
    slow.fault = HttpStub::Answer::Chunked;
    slow.chunkBytes = 1000;
    slow.chunkGapMs = 20;
    stub->on(giveapp("2"), slow);
    root->write("/kestu/data/apps", "{}");
    QTest::mouseClick(w->ui->continueButton, Qt::LeftButton);
    // The .part file shows that data is arriving. Closing any earlier could miss the case of a
    // download cut short.
    QTRY_VERIFY(QFileInfo::exists(root->file("/packages/php82/php82.zip.part")));
    QCOMPARE(iconState(w->ui->iconLabels[0]), QString("busy"));
    // The answer is queued before the close, because the box opens and is answered inside that
    // call.
    boxes->queue("Yes");
    w->close();
    QTRY_VERIFY(!w);
    // No row was finished, so the counter has not moved.
    QCOMPARE(InstallApp::counter, 0);
    QVERIFY(!QFileInfo::exists(root->file("/packages/php82/php82.zip.part")));
    QVERIFY(!QFileInfo::exists(root->file("/packages/php82/php82.zip")));
    QCOMPARE(readAll(root->file("/kestu/data/apps")), QByteArray("{}"));
    QVERIFY(QFileInfo::exists(root->file("/kestu/data/run1.txt")));

    // During an unpack, Yes closes at once: the task stops at its next entry and the window
    // goes only after it has returned.
    QList<testsupport::fixture::Entry> many;
    // 3000 files of 2000 bytes each, with different noise in each, make the unpack last long
    // enough to be interrupted.
    for (int i = 0; i < 3000; ++i)
        many.append(testsupport::fixture::file(QString("f/%1.txt").arg(i), testsupport::fixture::noise(2000, i)));
    stub->on(giveapp("2"), 200, packageZip("php82", QJsonObject{{"quorname", "php82"}}, many));
    w = open();
    QTest::mouseClick(w->ui->continueButton, Qt::LeftButton);
    // Files appear in the ~new folder first. Once the file for entry 10 is there the task is
    // running, with most of the entries still ahead.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(root->file("/apps/php82~new/f/10.txt")), 20000);
    boxes->queue("Yes");
    w->close();
    QTRY_VERIFY(!w);
    // The task stopped early, and the row cut short left nothing of the app.
    QVERIFY(!QFileInfo::exists(root->file("/apps/php82")));
    // The app is built in the staging folder, so a run stopped half way has no finished app
    // folder, and the staging folder and the package must be gone as well.
    QVERIFY(!QFileInfo::exists(root->file("/apps/php82~new")));
    QVERIFY(!QFileInfo::exists(root->file("/packages/php82")));
    QVERIFY(!QFileInfo::exists(root->file("/kestu/data/jobs")));
    QVERIFY(!stub->requests.contains(giveapp("5")));  // no step after the close
    QCOMPARE(readAll(root->file("/kestu/data/apps")), QByteArray("{}"));
}

// A fresh root as the program starts on it: the first-run step opens the installer, the run
// writes the registry, and the rebuild that follows goes on to the first-run setup (complete
// run) or opens the installer again (incomplete run).
void InstallAppTest::runFromMainWindow_data()
{
    QTest::addColumn<bool>("complete");
    QTest::newRow("complete") << true;
    QTest::newRow("an app fails") << false;
}

void InstallAppTest::runFromMainWindow()
{
    QFETCH(bool, complete);
    serveStack();
    if (!complete)
        stub->on(giveapp("3"), 200, "broken");
    // Two markers are in play: run1.txt makes the installer due and run.txt the setup that comes
    // after it. The setup must wait until the installer has finished completely.
    root->write("/kestu/data/run.txt", "");
    stub->on("/update-binary.php", 200, "Your KESTU is upto date");
    kesstart::_writeSettings("appsJson", QDateTime::currentDateTime().toString(Qt::TextDate));
    QScopedPointer<Kestu> main(testsupport::startUp(new Kestu));

    // The program opens this window itself, so it has to be looked up among the top-level widgets.
    // Exactly one is expected.
    QList<InstallApp *> open;
    for (QWidget *t : QApplication::topLevelWidgets())
        if (auto *i = qobject_cast<InstallApp *>(t))
            open.append(i);
    QCOMPARE(open.size(), 1);
    QPointer<InstallApp> w = open.first();
    QCOMPARE(w->windowModality(), Qt::ApplicationModal);
    QTRY_VERIFY(w->ui->continueButton->isEnabled());
    Watch watch(w);
    runToEnd(w, watch);

    if (complete) {
        // The rebuild's first-run step ran the setup: its marker is gone, the rows are there.
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(root->file("/kestu/data/run.txt")), 10000);
        QTRY_VERIFY(main->ui->appNames.contains("apache"));
        QVERIFY(!QFileInfo::exists(root->file("/kestu/data/run1.txt")));
    } else {
        // A new installer window is offered at once, starting again at row 0.
        QPointer<InstallApp> again;
        // The macro evaluates the expression again at each poll, so the search is repeated until a
        // visible installer turns up. The first window is already deleted by then, since runToEnd
        // waited for it.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (QWidget *t : QApplication::topLevelWidgets())
                    if (auto *i = qobject_cast<InstallApp *>(t); i && i->isVisible())
                        again = i;
                return bool(again);
            }(),
            10000);
        // The earlier run had moved the static counter on, so a new window has to set it back or
        // it would start in the middle of the queue.
        QCOMPARE(InstallApp::counter, 0);
        QVERIFY(QFileInfo::exists(root->file("/kestu/data/run.txt")));
        QVERIFY(QFileInfo::exists(root->file("/kestu/data/run1.txt")));
    }
}

// Creates the QApplication the widgets need and runs the slots. The class is declared in this
// source file, so its generated meta-object code has to be included below.
QTEST_MAIN(InstallAppTest)
#include "test_installapp.moc"
