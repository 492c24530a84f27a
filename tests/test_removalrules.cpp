// Removing an app, the rules: which folder may be deleted, the deletion itself (links are
// never followed), the names a removal leaves, and the members that go with a folder.
#include "appsmanager/jobrules.h"
#include "common/treeremoval.h"
#include "files.h"
#include "testsupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using testsupport::exists;
using testsupport::makeLink;
using testsupport::readAll;
using testsupport::writeFile;

// Checks the rules behind a removal by calling their functions directly, with no window and no
// job. Most tests come in pairs: the _data function fills a table, and the function of the same
// name runs once for each row. The rules cover the way from an app name to a folder that may be
// deleted, the deletion of that folder, the way back from a leftover name to its app, and the
// registry members that go along. Expected paths are built from the temporary root.
class RemovalRulesTest : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls init() and cleanup() around every data row, so links and file modes set up for
    // one row do not reach the next.
    void init() { root.reset(new testsupport::TempRoot); }
    void cleanup() { root.reset(); }

    void removalFolder_data();
    void removalFolder();
    void removeTree_data();
    void removeTree();
    void stopEndsTheDeletionBeforeItsNextEntry();

    void hiddenNames_data();
    void hiddenNames();
    void membersInsideFolder_data();
    void membersInsideFolder();

private:
    QScopedPointer<testsupport::TempRoot> root;
};

// ---- which folder ----

void RemovalRulesTest::removalFolder_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("appsLink");  // "" none; "outside": PATH/apps links out of the root; "inside": to a folder in it
    QTest::addColumn<bool>("allowed");
    QTest::newRow("plain") << "redis" << "" << true;
    QTest::newRow("empty") << "" << "" << false;
    QTest::newRow("dot") << "." << "" << false;
    QTest::newRow("dot dot") << ".." << "" << false;
    // Joined to the apps folder, this name would lead to a neighbour of it, outside the place
    // where apps live.
    QTest::newRow("parent part") << "../kestu" << "" << false;
    QTest::newRow("slash") << "a/b" << "" << false;
    QTest::newRow("space") << "my app" << "" << false;
    // A valid name is not enough: the apps folder is judged by where it really leads. This row and
    // the next differ only in the target of the link.
    QTest::newRow("apps folder leaves the root") << "redis" << "outside" << false;
    QTest::newRow("apps folder moved within the root") << "redis" << "inside" << true;
}

void RemovalRulesTest::removalFolder()
{
    QFETCH(QString, name);
    QFETCH(QString, appsLink);
    QFETCH(bool, allowed);
    QTemporaryDir outside;
    if (!appsLink.isEmpty()) {
        // The real folder has to go first, or the link could not take its name.
        QDir(root->file("/apps")).removeRecursively();
        const QString target = appsLink == "outside" ? outside.path() : root->file("/storage/apps");
        QDir().mkpath(target);
        makeLink(target, root->file("/apps"));
    }
    QString reason;
    // A refusal is an empty path together with a reason. Callers have to test for the empty path
    // before they delete anything.
    const QString folder = kestu::pkg::removalFolder(name, &reason);
    if (allowed) {
        // The path keeps the name of the link: /apps/redis, not /storage/apps/redis.
        QCOMPARE(folder, root->file("/apps/") + name);
    } else {
        QVERIFY2(folder.isEmpty(), qPrintable(folder));
        QVERIFY(!reason.isEmpty());
    }
}

// ---- the deletion ----

void RemovalRulesTest::removeTree_data()
{
    QTest::addColumn<QString>("fixture");
    // Files, links and folders count alike, and so does the app folder itself. Two hidden files
    // therefore make 3.
    QTest::addColumn<int>("removed");  // entries the task deletes
    QTest::newRow("files and folders") << "tree" << 9;
    QTest::newRow("hidden files only") << "hidden" << 3;
    QTest::newRow("read-only file and folder") << "readonly" << 4;
    QTest::newRow("app folder is a link: only the link goes") << "folderlink" << 1;
    // The entries are bin/x, bin, the link data and the app folder, which makes 4. The files
    // behind the link are not counted, as they are not visited.
    QTest::newRow("link inside to a folder outside") << "dirlink" << 4;
    QTest::newRow("link inside to a file outside") << "filelink" << 2;
    QTest::newRow("link to nothing") << "dangling" << 2;
    // Nothing to delete is a success: the outcome is gone, with 0 removed and 0 failed.
    QTest::newRow("no folder at all") << "missing" << 0;
}

void RemovalRulesTest::removeTree()
{
    QFETCH(QString, fixture);
    QFETCH(int, removed);
    const QString app = root->file("/apps/app");
    QTemporaryDir outsideDir;
    const QString outside = outsideDir.path();
    // These files lie outside the app and are what the links point at. Reading them back at the
    // end shows that no link was followed.
    writeFile(outside + "/keep.txt", "keep");
    writeFile(outside + "/sub/deep.txt", "deep");

    if (fixture == "tree") {
        // 3 files, a folder with 2, a folder with an empty folder: 5 files and 4 folders.
        writeFile(app + "/a", "a");
        writeFile(app + "/b", "b");
        writeFile(app + "/.c", "c");
        writeFile(app + "/sub/d", "d");
        writeFile(app + "/sub/e", "e");
        QDir().mkpath(app + "/x/empty");
    } else if (fixture == "hidden") {
        writeFile(app + "/.env", "x");
        writeFile(app + "/.htaccess", "x");
    } else if (fixture == "readonly") {
        writeFile(app + "/etc/php.ini", "x", 0444);
        writeFile(app + "/lock", "x", 0400);
        // Removing a file takes write permission on its folder, so the deletion has to get past
        // mode 0555. The mode is set last because the folder could not take new files afterwards.
        QCOMPARE(::chmod(QFile::encodeName(app + "/etc").constData(), 0555), 0);
    } else if (fixture == "folderlink") {
        QDir().mkpath(root->file("/apps"));
        makeLink(outside, app);
    } else if (fixture == "dirlink") {
        writeFile(app + "/bin/x", "x");
        makeLink(outside, app + "/data");
    } else if (fixture == "filelink") {
        makeLink(outside + "/keep.txt", app + "/keep.txt");
    } else if (fixture == "dangling") {
        // The target is never created. The link itself is still an entry to delete, which makes 2
        // with the app folder.
        makeLink(outside + "/nothing", app + "/gone");
    }

    kestu::removal::Progress progress;
    const kestu::removal::Outcome out = kestu::removal::removeTree(app, {}, &progress);
    QVERIFY(out.gone);
    QVERIFY(!out.stopped);
    QCOMPARE(out.failed, qint64(0));
    QCOMPARE(out.removed, qint64(removed));
    // The total announced for progress has to match what is really deleted, or a progress bar
    // would stop short or overrun.
    QCOMPARE(progress.total.load(), qint64(removed));
    QVERIFY(!exists(app));
    QVERIFY(QFileInfo::exists(root->file("/apps")));  // only the app's own folder goes
    // Whatever a link pointed at is untouched.
    QCOMPARE(readAll(outside + "/keep.txt"), QByteArray("keep"));
    QCOMPARE(readAll(outside + "/sub/deep.txt"), QByteArray("deep"));
}

void RemovalRulesTest::stopEndsTheDeletionBeforeItsNextEntry()
{
    const QString app = root->file("/apps/app");
    for (int i = 0; i < 50; ++i)
        writeFile(app + QString("/f%1").arg(i), "x");
    int asked = 0;
    // The question comes before each entry. Calls 1 to 10 return false and let ten files go; call
    // 11 returns true. Of 50 files, 40 remain, and so does the folder.
    const kestu::removal::Outcome out = kestu::removal::removeTree(app, [&asked]() { return ++asked > 10; });
    QVERIFY(out.stopped);
    QVERIFY(!out.gone);
    QCOMPARE(out.removed, qint64(10));
    QCOMPARE(QDir(app).entryList(QDir::Files).size(), 40);
}

// ---- out of sight first ----

void RemovalRulesTest::hiddenNames_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("app");  // "" = not left by a removal
    QTest::addColumn<bool>("latest");
    QTest::newRow("hidden") << "redis~removed" << "redis" << true;
    // The number marks an older leftover that made room for a newer one, so this is not the
    // latest.
    QTest::newRow("moved aside") << "redis~2~removed" << "redis" << false;
    QTest::newRow("an app") << "redis" << "" << false;
    QTest::newRow("no name") << "~removed" << "" << false;
    QTest::newRow("aside without a number") << "redis~x~removed" << "" << false;
    // Numbers count from 1, so 0 is not a name that a removal leaves.
    QTest::newRow("aside number 0") << "redis~0~removed" << "" << false;
    // What stands before the last suffix is "redis~removed", and that is not accepted as an app
    // name.
    QTest::newRow("twice") << "redis~removed~removed" << "" << false;
    QTest::newRow("not a folder name") << "my app~removed" << "" << false;
    QTest::newRow("other suffix") << "redis~removed.bak" << "" << false;
}

void RemovalRulesTest::hiddenNames()
{
    QFETCH(QString, entry);
    QFETCH(QString, app);
    QFETCH(bool, latest);
    // Starts as the opposite of the expected value, so the test fails if the function leaves it
    // unset, also when the entry is refused.
    bool plain = !latest;
    QCOMPARE(kestu::pkg::removedAppName(entry, &plain), app);
    QCOMPARE(plain, latest);
    // Only the latest name can be built back from the app alone, since the number of a folder
    // moved aside is not part of the app's name.
    if (latest)
        QCOMPARE(kestu::pkg::hiddenRemovalFolder(app), root->file("/apps/") + entry);
}

void RemovalRulesTest::membersInsideFolder_data()
{
    QTest::addColumn<QString>("libFolder");  // the library's app folder below the root; "" = none known
    QTest::addColumn<bool>("dropped");
    QTest::newRow("inside") << "/apps/adminer/design/" << true;
    // The path is cleaned before it is compared: /apps/adminer/./a//b/ becomes /apps/adminer/a/b.
    QTest::newRow("deep inside, unclean") << "/apps/adminer/./a//b/" << true;
    QTest::newRow("the same folder") << "/apps/adminer/" << true;
    // A bare text prefix would match here, as "adminer2" begins with "adminer". The comparison has
    // to end at a folder boundary.
    QTest::newRow("beside it, same prefix") << "/apps/adminer2/design/" << false;
    QTest::newRow("its own folder") << "/apps/design/" << false;
    QTest::newRow("the apps folder above it") << "/apps/" << false;
    QTest::newRow("no folder known") << "" << false;
}

void RemovalRulesTest::membersInsideFolder()
{
    QFETCH(QString, libFolder);
    QFETCH(bool, dropped);
    // The third entry is a string instead of an object and has to be passed over.
    const QJsonObject registry{{"1", testsupport::app("1", "adminer", "utility", "utilities", "1", "1")},
                               {"2", testsupport::app("2", "design", "lib", "libraries", "1", "1")},
                               {"3", "not a member"}};
    // The folder ends in a slash here but not in the call below, and the two must still match.
    QMap<QString, QString> folders{{"adminer", root->file("/apps/adminer/")}};
    // Without an entry in the map the library's place is unknown, and an unknown place must not
    // drop it from the registry.
    if (!libFolder.isEmpty())
        folders.insert("design", root->file(libFolder));
    const QStringList keys = kestu::pkg::membersInsideFolder(registry, root->file("/apps/adminer"), folders);
    // The app's own key is in the result in every row, since its folder is the one being removed.
    QCOMPARE(keys, dropped ? (QStringList{"1", "2"}) : (QStringList{"1"}));
}

QTEST_MAIN(RemovalRulesTest)
#include "test_removalrules.moc"
