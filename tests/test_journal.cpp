// The durable journal of the jobs that change the user's files: merged and swapped moves
// undone exactly (contents, modes, links), refusals that touch nothing, registry members
// put back, and a process killed at every step of a self-update or an app update: the
// start-up recovery then leaves the tree as before, or wholly new.
#include "archivefixture.h"
#include "testsupport.h"

#include "catalogue/selfupdate.h"
#include "common/globals.h"
#include "common/jsonfile.h"
#include "common/leftovers.h"
#include "common/log.h"
#include "common/movejournal.h"
#include "common/paths.h"
#include "common/registry.h"
#include "files.h"

#include <QDirIterator>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using testsupport::readAll;
using testsupport::writeFile;

namespace {

// Every entry under folder: contents, link texts and modes.
QMap<QString, QByteArray> tree(const QString &folder)
{
    QMap<QString, QByteArray> out;
    // Hidden and System bring in dot files and broken links. Links are not followed, so a link to
    // a folder is listed but its contents are not, and a test that cares about the folder behind a
    // link takes a second snapshot of it.
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        const QString rel = QDir(folder).relativeFilePath(p);
        // lstat reads the entry itself, where stat would follow a link. The mask 07777 drops the
        // file type and keeps the permission, setuid, setgid and sticky bits, so a file with the
        // text "old top" and mode 0600 is stored as "old top mode 600".
        struct stat st;
        ::lstat(QFile::encodeName(p).constData(), &st);
        const QByteArray mode = " mode " + QByteArray::number(st.st_mode & 07777, 8);
        const QFileInfo fi(p);
        // Links are tested first because isDir() follows them and would record a link to a folder
        // as a folder. symLinkTarget() gives an absolute path, so two trees compare equal only
        // when both were taken under the same root.
        if (fi.isSymLink()) {
            out[rel] = "-> " + QFile::encodeName(fi.symLinkTarget());
        } else if (fi.isDir()) {
            // The trailing slash keeps folder keys apart from file keys: when a file "a" becomes a
            // folder "a", the diff shows both "a" and "a/".
            out[rel + "/"] = mode;
        } else {
            QFile f(p);
            f.open(QIODevice::ReadOnly);
            out[rel] = f.readAll() + mode;
        }
    }
    return out;
}

// The entries that differ, for a failure message.
QString treeDiff(const QMap<QString, QByteArray> &a, const QMap<QString, QByteArray> &b)
{
    QStringList d;
    QSet<QString> keys;
    for (auto it = a.begin(); it != a.end(); ++it)
        keys.insert(it.key());
    for (auto it = b.begin(); it != b.end(); ++it)
        keys.insert(it.key());
    for (const QString &k : keys)
        if (a.value(k, "<none>") != b.value(k, "<none>"))
            d << k + ": " + a.value(k, "<none>") + " | " + b.value(k, "<none>");
    // QSet iterates in no fixed order, so sorting keeps the message stable between runs.
    d.sort();
    return d.join("\n");
}
// A macro and not a function, because a failing QVERIFY2 returns from the function it stands in:
// here that must be the test itself, or the test would run on after a mismatch.
#define COMPARE_TREES(a, b)                                         \
    do {                                                            \
        const QString diff = treeDiff(a, b);                        \
        QVERIFY2(diff.isEmpty(), qPrintable("\n" + diff));          \
    } while (0)

// A start: the recovery, which only renames, then the deletion the window runs on the pool
// once it is up. *beforeDeletion: the tree in between, leaving out what waits for deletion.
QStringList startRecovery(const QString &root, QMap<QString, QByteArray> *beforeDeletion)
{
    const QStringList lines = kestu::selfupdate::recoverAtStart();
    *beforeDeletion = tree(root);
    const QString waiting = QDir(root).relativeFilePath(kestu::paths::beingDeletedFolder());
    for (auto it = beforeDeletion->begin(); it != beforeDeletion->end();)
        it = it.key().startsWith(waiting + "/") ? beforeDeletion->erase(it) : std::next(it);
    kestu::leftovers::deleteAll(kestu::leftovers::take());
    return lines;
}

// An installed root and a self-update archive that replaces, adds, nests and makes a
// file executable.
void layOutRoot(const QString &root)
{
    // The modes 0755, 0640 and 0600 differ on purpose, so an undo that restores contents but not
    // permissions still shows up in tree().
    writeFile(root + "/Kestu.app/Contents/MacOS/Kestu", "old program", 0755);
    writeFile(root + "/www/index.php", "old index", 0640);
    writeFile(root + "/apps/httpd/conf/httpd.conf", "old conf", 0600);
    writeFile(root + "/apps/php82/keep.txt", "not in the update");
    writeFile(root + "/kestu/data/apps", "{}");
    QVERIFY(QFile::link("index.php", root + "/www/home.php"));
}

QList<testsupport::fixture::Entry> updateEntries()
{
    QList<testsupport::fixture::Entry> e{testsupport::fixture::file("Kestu.app/Contents/MacOS/Kestu", "new program", 0644),
                            testsupport::fixture::file("www/index.php", "new index"),
                            testsupport::fixture::file("www/home.php", "a file where a link was"),
                            testsupport::fixture::file("apps/httpd/conf/httpd.conf", "new conf")};
    for (int i = 0; i < 12; ++i)
        e.append(testsupport::fixture::file(QString("apps/fresh/f%1/n.txt").arg(i % 3) + QString::number(i), "new"));
    e.append(testsupport::fixture::file("upgrade.php", "<?php\n"));
    return e;
}

// The app-update job as the apps manager runs it, without the network: the staged
// folder swapped in, the package folder merged, the registry member recorded, written,
// and the journal committed.
bool appUpdate(const QString &root, bool killAfterWrite, QString *error)
{
    const QString app = root + "/apps/redis";
    const QString pkgDir = root + "/packages/redis";
    kestu::MoveJournal j(kestu::MoveJournal::folder() + "/redis.journal");
    if (!j.begin("The interrupted update of Redis was undone.", error) || !j.addScratch(app + "~new", error)
        || !j.addScratch(pkgDir + "/.incoming", error))
        return false;
    writeFile(app + "~new/bin/redis-server", "new server", 0755);
    writeFile(app + "~new/README", "new readme");
    writeFile(pkgDir + "/.incoming/info.json", "{\"version\":\"7.2\"}");
    if (!j.planSwap(app + "~new", app, app + "~old", error) || !j.run(error)
        || !j.planMerge(pkgDir + "/.incoming", pkgDir, pkgDir + "~old", root, error) || !j.run(error)
        || !j.recordMembers(kestu::registry::path(), {"7", "9"}, error))
        return false;
    QJsonObject apps = kestu::registry::read();
    apps.insert("7", QJsonObject{{"name", "redis"}, {"version", "7.2"}});
    apps.insert("9", QJsonObject{{"name", "redis-lib"}, {"version", "1"}});
    if (!kestu::registry::write(apps, error))
        return false;
    if (killAfterWrite)
        ::_exit(3);
    if (!j.commit(error))
        return false;
    j.finish();
    return true;
}

void layOutApp(const QString &root)
{
    writeFile(root + "/apps/redis/bin/redis-server", "old server", 0750);
    writeFile(root + "/apps/redis/README", "old readme");
    writeFile(root + "/apps/redis/data/dump.rdb", "the user's data", 0600);  // kept: not in the package
    writeFile(root + "/apps/redis/design/style.css", "a library in the app's folder");
    writeFile(root + "/packages/redis/info.json", "{\"version\":\"7.0\"}");
    QVERIFY(kestu::registry::write(QJsonObject{{"7", QJsonObject{{"name", "redis"}, {"version", "7.0"}}},
                                        {"1", QJsonObject{{"name", "web"}}}},
                            nullptr, root + "/kestu/data/apps"));
}

}  // namespace

class JournalTest : public QObject
{
    Q_OBJECT
private slots:
    void mergeUndoesExactly();
    void mergeTradesWhollyReplacedFolders();
    void mergeRefusesAndTouchesNothing_data();
    void mergeRefusesAndTouchesNothing();
    void swapCarriesWhatTheOldFolderHeld();
    void doneJobIsFinishedAtStart();
    void unreadableOrCutJournal();
    void plantedJournalIsKeptAndNotReplayed_data();
    void plantedJournalIsKeptAndNotReplayed();
    void journalLeftByAnEarlierJobIsSetAside();
    void keptFilesComeBackByteForByte();
    void killedSelfUpdate_data();
    void killedSelfUpdate();
    void killedAppUpdate();
    void child();  // runs only in a child process started by the tests above
};

// Plans, runs and undoes one merge, and compares the root with a snapshot taken before it. The
// aside folder lies inside the root, so anything left in it would fail the comparison.
void JournalTest::mergeUndoesExactly()
{
    QTemporaryDir tmp;
    const QString root = tmp.path() + "/root", staging = tmp.path() + "/stage", aside = root + "/aside";
    writeFile(root + "/top.txt", "old top", 0600);
    writeFile(root + "/a/b/deep.txt", "old deep", 0755);
    writeFile(root + "/keep.txt", "untouched");
    writeFile(root + "/was_file", "a file where the update has a folder");
    QVERIFY(QFile::link("top.txt", root + "/link"));
    QVERIFY(QDir().mkpath(staging));
    const auto before = tree(root);

    // One case each: a file over a file, the same two folders deep, a file over a link, a folder
    // over a file, and a new file in new folders.
    writeFile(staging + "/top.txt", "new top");
    writeFile(staging + "/a/b/deep.txt", "new deep");
    writeFile(staging + "/link", "a file now");
    writeFile(staging + "/was_file/inner.txt", "new");
    writeFile(staging + "/new/dir/fresh.txt", "fresh");

    kestu::MoveJournal j(tmp.path() + "/jobs/t.journal");
    QString error;
    QVERIFY2(j.begin("undone", &error), qPrintable(error));
    QVERIFY(j.addScratch(staging, &error));
    QVERIFY2(j.planMerge(staging, root, aside, root, &error), qPrintable(error));
    QCOMPARE(tree(root).value("top.txt"), before.value("top.txt"));  // planned only
    QVERIFY2(j.run(&error), qPrintable(error));
    QCOMPARE(readAll(root + "/top.txt", "<missing>"), QByteArray("new top"));
    QCOMPARE(readAll(root + "/a/b/deep.txt", "<missing>"), QByteArray("new deep"));
    QCOMPARE(readAll(root + "/was_file/inner.txt", "<missing>"), QByteArray("new"));
    QCOMPARE(readAll(root + "/new/dir/fresh.txt", "<missing>"), QByteArray("fresh"));
    QCOMPARE(readAll(aside + "/top.txt", "<missing>"), QByteArray("old top"));
    // Had the link been followed, the aside folder would hold a copy of top.txt's text instead,
    // and the undo could not bring the link back.
    QVERIFY(QFileInfo(aside + "/link").isSymLink());  // a link moves as a link

    QStringList problems;
    QVERIFY2(j.undo(&problems), qPrintable(problems.join("; ")));
    COMPARE_TREES(tree(root), before);  // staging and aside gone, modes back
    // The journal lies outside the root, so the tree comparison does not cover it.
    QVERIFY(!QFileInfo::exists(tmp.path() + "/jobs/t.journal"));
}

void JournalTest::mergeTradesWhollyReplacedFolders()
{
    // A folder whose every entry the update replaces by a file trades places with the
    // staged one; one that keeps a file of its own is merged; both undo exactly.
    QTemporaryDir tmp;
    const QString root = tmp.path() + "/root", staging = tmp.path() + "/stage", aside = root + "/aside";
    writeFile(root + "/whole/a.txt", "old a", 0600);
    QVERIFY(QFile::link("a.txt", root + "/whole/b"));
    writeFile(root + "/mixed/a.txt", "old a");
    writeFile(root + "/mixed/mine.txt", "the user's");
    QVERIFY(::chmod(QFile::encodeName(root + "/whole").constData(), 0750) == 0);
    const auto before = tree(root);
    writeFile(staging + "/whole/a.txt", "new a");
    writeFile(staging + "/whole/b", "a file where a link was");
    writeFile(staging + "/whole/c.txt", "new c");
    writeFile(staging + "/mixed/a.txt", "new a");

    kestu::MoveJournal j(tmp.path() + "/jobs/t.journal");
    QString error;
    QVERIFY(j.begin("undone", &error) && j.addScratch(staging, &error));
    QVERIFY2(j.planMerge(staging, root, aside, root, &error), qPrintable(error));
    QCOMPARE(j.moves(), 2 + 2);  // the whole folder both ways, then the one file both ways
    QVERIFY2(j.run(&error), qPrintable(error));
    QCOMPARE(readAll(root + "/whole/a.txt", "<missing>"), QByteArray("new a"));
    QCOMPARE(readAll(root + "/whole/b", "<missing>"), QByteArray("a file where a link was"));
    QCOMPARE(readAll(root + "/whole/c.txt", "<missing>"), QByteArray("new c"));
    QCOMPARE(readAll(aside + "/whole/a.txt", "<missing>"), QByteArray("old a"));
    QVERIFY(QFileInfo(aside + "/whole/b").isSymLink());
    QCOMPARE(readAll(root + "/mixed/a.txt", "<missing>"), QByteArray("new a"));
    QCOMPARE(readAll(root + "/mixed/mine.txt", "<missing>"), QByteArray("the user's"));
    QCOMPARE(readAll(aside + "/mixed/a.txt", "<missing>"), QByteArray("old a"));

    QStringList problems;
    QVERIFY2(j.undo(&problems), qPrintable(problems.join("; ")));
    COMPARE_TREES(tree(root), before);  // the folder's own mode back too
}

// Each row is a staged path that must spoil the plan: out is a link that leaves the root, aside is
// where replaced entries go, jobs holds the running journal, and a is a folder with a file in it.
void JournalTest::mergeRefusesAndTouchesNothing_data()
{
    QTest::addColumn<QString>("staged");
    QTest::newRow("through a link to outside") << "out/victim.txt";
    QTest::newRow("into the aside folder") << "aside/x";
    QTest::newRow("into the journals") << "jobs/x.journal";
    QTest::newRow("a file over a folder") << "a";
}

void JournalTest::mergeRefusesAndTouchesNothing()
{
    QFETCH(QString, staged);
    QTemporaryDir tmp;
    const QString root = tmp.path() + "/root", outside = tmp.path() + "/outside";
    writeFile(outside + "/victim.txt", "keep me");
    writeFile(root + "/a/inner", "inner");
    writeFile(root + "/top.txt", "old");
    QVERIFY(QFile::link(outside, root + "/out"));
    const QString staging = tmp.path() + "/stage";
    // A harmless replacement is staged beside the bad entry. The plan must be refused as a whole,
    // with zero moves, and not carried out for the good part.
    writeFile(staging + "/top.txt", "new");
    writeFile(staging + "/" + staged, "bad");
    // Taken before begin(), so the root has no jobs folder yet. For the trees to match at the end,
    // the undo must leave neither the journal nor its folder behind.
    const auto rootBefore = tree(root);
    const auto outsideBefore = tree(outside);

    kestu::MoveJournal j(root + "/jobs/t.journal");
    QString error;
    QVERIFY(j.begin("undone", &error));
    QVERIFY(!j.planMerge(staging, root, root + "/aside", root, &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(j.moves(), 0);
    QVERIFY(j.undo());
    COMPARE_TREES(tree(root), rootBefore);
    COMPARE_TREES(tree(outside), outsideBefore);
}

// Swaps in a new app folder that overlaps the old one only in part, first undone and then
// committed. What the package lacks must end up in the new folder, even inside design, which both
// sides have.
void JournalTest::swapCarriesWhatTheOldFolderHeld()
{
    testsupport::TempRoot root;
    layOutApp(root.path());
    const auto before = tree(root.path());
    kestu::MoveJournal j(kestu::MoveJournal::folder() + "/redis.journal");
    QString error;
    const QString app = root.file("/apps/redis");
    QVERIFY(j.begin("undone", &error) && j.addScratch(app + "~new", &error));
    writeFile(app + "~new/bin/redis-server", "new server", 0755);
    writeFile(app + "~new/design/other.css", "the package's own design folder");
    QVERIFY2(j.planSwap(app + "~new", app, app + "~old", &error), qPrintable(error));
    QVERIFY2(j.run(&error), qPrintable(error));
    QCOMPARE(readAll(app + "/bin/redis-server", "<missing>"), QByteArray("new server"));
    QCOMPARE(readAll(app + "/data/dump.rdb", "<missing>"), QByteArray("the user's data"));
    QCOMPARE(readAll(app + "/README", "<missing>"), QByteArray("old readme"));  // not in the package: kept
    QCOMPARE(readAll(app + "/design/style.css", "<missing>"), QByteArray("a library in the app's folder"));
    QCOMPARE(readAll(app + "/design/other.css", "<missing>"), QByteArray("the package's own design folder"));
    QVERIFY(j.undo());
    COMPARE_TREES(tree(root.path()), before);

    // Done: the replaced copy goes, the new folder stands.
    kestu::MoveJournal k(kestu::MoveJournal::folder() + "/redis.journal");
    // The same journal name can be used again because the undo above has ended the first job.
    QVERIFY(k.begin("undone", &error));
    writeFile(app + "~new/bin/redis-server", "new server", 0755);
    QVERIFY(k.planSwap(app + "~new", app, app + "~old", &error) && k.run(&error) && k.commit(&error));
    k.finish();
    QVERIFY(!QFileInfo::exists(app + "~old"));
    QVERIFY(!QFileInfo::exists(app + "~new"));
    QCOMPARE(readAll(app + "/bin/redis-server", "<missing>"), QByteArray("new server"));
    QCOMPARE(QDir(kestu::MoveJournal::folder()).entryList(QDir::Files), QStringList());
}

void JournalTest::doneJobIsFinishedAtStart()
{
    testsupport::TempRoot root;
    const QString app = root.file("/apps/x");
    writeFile(app + "/old", "old");
    {
        kestu::MoveJournal j(kestu::MoveJournal::folder() + "/x.journal");
        QString error;
        QVERIFY(j.begin("undone", &error));
        writeFile(app + "~new/new", "new");
        QVERIFY(j.planSwap(app + "~new", app, app + "~old", &error) && j.run(&error) && j.commit(&error));
        // killed before finish()
    }
    QVERIFY(QFileInfo::exists(app + "~old"));
    QCOMPARE(kestu::selfupdate::recoverAtStart(), QStringList());  // nothing to tell: it stood
    QVERIFY(!QFileInfo::exists(app + "~old"));
    // Only renamed at start: the window's pool task deletes it.
    QVERIFY(QFileInfo(kestu::paths::beingDeletedFolder() + "/x~old").isDir());
    QCOMPARE(kestu::leftovers::deleteAll(kestu::leftovers::take()), QStringList());
    QVERIFY(!QFileInfo::exists(kestu::paths::beingDeletedFolder()));
    QCOMPARE(readAll(app + "/new", "<missing>"), QByteArray("new"));
    QCOMPARE(readAll(app + "/old", "<missing>"), QByteArray("old"));
    QVERIFY(!QFileInfo::exists(kestu::MoveJournal::folder() + "/x.journal"));
}

// Journals no job of ours wrote: each would delete, move or rewrite something outside the
// root (or a folder of the root's own) if it were replayed. {root} is the install root,
// {out} a folder outside it; "link" inside the root points there.
void JournalTest::plantedJournalIsKeptAndNotReplayed_data()
{
    QTest::addColumn<QStringList>("records");
    QTest::newRow("scratch outside") << QStringList{"scratch {out}"};
    QTest::newRow("scratch through ..") << QStringList{"scratch {root}/apps/../../outside~new"};
    QTest::newRow("scratch through a link") << QStringList{"scratch {root}/link/x~new"};
    QTest::newRow("made folder outside") << QStringList{"step 0 mkdir {out}", "ok 0"};
    QTest::newRow("made folder through a link") << QStringList{"step 0 mkdir {root}/link/sub", "ok 0"};
    QTest::newRow("aside of a done job outside") << QStringList{"aside {out}", "done"};
    QTest::newRow("aside through a link") << QStringList{"aside {root}/link/x~old", "done"};
    QTest::newRow("moves a file outside back")
        << QStringList{"scratch {root}/apps/a~new", "step 0 rename {root}/apps/a~new/keep {out}/keep", "ok 0"};
    QTest::newRow("moves a file of the root outside")
        << QStringList{"aside {root}/apps/a~old", "step 0 rename {out}/keep {root}/apps/a~old/keep", "ok 0"};
    QTest::newRow("members of a file outside") << QStringList{"step 0 members {out}/data.json e30=", "ok 0"};
    QTest::newRow("members of another file in the root")
        << QStringList{"step 0 members {root}/www/data.json e30=", "ok 0"};
    // Inside the root, but where no job keeps anything: the user's web root, the apps.
    QTest::newRow("scratch at a folder of the root") << QStringList{"scratch {root}/www"};
    QTest::newRow("made folder no job makes") << QStringList{"step 0 mkdir {root}/apps", "ok 0"};
    QTest::newRow("scratch among the journals") << QStringList{"scratch {root}/kestu/data/jobs/x~new"};
}

void JournalTest::plantedJournalIsKeptAndNotReplayed()
{
    QFETCH(QStringList, records);
    testsupport::TempRoot root;
    QTemporaryDir outside;
    const QString out = outside.path() + "/canary";
    writeFile(out + "/keep", "outside the root");
    writeFile(out + "/data.json", "{\"x\": 1}");
    writeFile(root.file("/www/index.html"), "the user's page");
    writeFile(root.file("/www/data.json"), "{\"y\": 2}");
    writeFile(root.file("/apps/a/bin/a"), "an app");
    writeFile(root.file("/apps/a~new/keep"), "staged");
    writeFile(root.file("/kestu/data/jobs/x~new/f"), "f");
    QVERIFY(QFile::link(outside.path() + "/canary", root.file("/link")));
    QByteArray text = "kestu-journal 1\nlabel " + QByteArray("planted").toPercentEncoding() + "\n";
    for (QString r : records) {
        QStringList f = r.split(' ');
        for (QString &field : f)
            if (field.startsWith('{'))
                field = QString::fromLatin1(
                    QFile::encodeName(QString(field).replace("{root}", root.path()).replace("{out}", out)).toPercentEncoding());
        text += f.join(' ').toUtf8() + "\n";
    }
    const QString journal = kestu::MoveJournal::folder() + "/planted.journal";
    writeFile(journal, text);
    const auto outsideBefore = tree(outside.path());
    auto rootBefore = tree(root.path());

    const QStringList lines = kestu::MoveJournal::recoverFolder(kestu::MoveJournal::folder());
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().contains("planted.journal") && lines.first().contains("nothing of it was done"),
             qPrintable(lines.first()));
    COMPARE_TREES(tree(outside.path()), outsideBefore);
    COMPARE_TREES(tree(root.path()), rootBefore);  // the journal itself stays too
}

// A journal recovery could not replay stays at each start; the next job of its name sets it
// aside and goes on.
void JournalTest::journalLeftByAnEarlierJobIsSetAside()
{
    testsupport::TempRoot root;
    const QString file = kestu::MoveJournal::folder() + "/redis.journal";
    writeFile(file, "kestu-journal 1\nscratch %2Ftmp\n");
    kestu::LogSink::instance()->clearText();
    kestu::MoveJournal j(file);
    QString error;
    QVERIFY2(j.begin("undone", &error), qPrintable(error));
    QCOMPARE(readAll(file + ".kept", "<missing>"), QByteArray("kestu-journal 1\nscratch %2Ftmp\n"));
    QVERIFY(readAll(file, "<missing>").startsWith("kestu-journal 1\nlabel "));
    QCOMPARE(kestu::LogSink::instance()->text().split('\n').filter("set aside").size(), 1);
    // Recovery looks only at journals: the one set aside is no longer replayed or reported.
    QVERIFY(j.commit(&error));
    j.finish();
    QCOMPARE(kestu::MoveJournal::recoverFolder(kestu::MoveJournal::folder()), QStringList());
}

// Files a job changes where they are (the configuration it seeds) are kept first: killed
// anywhere after that, the next start gives back each byte for byte and removes what was
// not there.
void JournalTest::keptFilesComeBackByteForByte()
{
    testsupport::TempRoot root;
    const QString app = root.file("/apps/redis");
    writeFile(app + "/conf/redis.conf", "dir \"/the/user's/data\"\n", 0640);
    writeFile(app + "/kestu/redis.conf", "dir \"{$path}/apps/redis/data\"\n");
    QVERIFY(QFile::link("redis.conf", app + "/conf/current.conf"));
    const auto before = tree(root.path());
    {
        kestu::MoveJournal j(kestu::MoveJournal::folder() + "/redis.journal");
        QString error;
        const QString holder = root.file("/kestu/data/seeded-redis~new");
        QVERIFY(j.begin("The interrupted update of Redis was undone.", &error) && j.addScratch(holder, &error));
        QVERIFY2(j.keepFiles({app + "/conf/redis.conf", app + "/conf/current.conf", app + "/conf/new.conf",
                              app + "/kestu", app + "/extra"},
                             holder, &error),
                 qPrintable(error));
        QVERIFY(j.recordMembers(kestu::registry::path(), {"7"}, &error));
        // What seeding does: the live file removed and made anew, a file and a folder added.
        QVERIFY(QFile::remove(app + "/conf/redis.conf"));
        QVERIFY(kestu::writeFileAtomic(app + "/conf/redis.conf", "dir \"/root/apps/redis/data\"\n"));
        QVERIFY(QFile::remove(app + "/conf/current.conf"));
        writeFile(app + "/conf/new.conf", "new");
        writeFile(app + "/extra/x.conf", "x");
        // Killed here, in the middle of two atomic writes: their temporary files stay.
        writeFile(app + "/conf/redis.conf.a1B2c3", "dir \"/ro");
        writeFile(root.file("/kestu/data/apps.Xy9Z0q"), "{\"7\":");
    }
    QCOMPARE(kestu::MoveJournal::recoverFolder(kestu::MoveJournal::folder()),
             QStringList{"The interrupted update of Redis was undone."});
    kestu::leftovers::deleteAll(kestu::leftovers::take());  // the kept copies' folder, once the window is up
    COMPARE_TREES(tree(root.path()), before);
}

void JournalTest::unreadableOrCutJournal()
{
    testsupport::TempRoot root;
    QDir().mkpath(kestu::MoveJournal::folder());
    // Cut before its first line was whole: nothing was planned, the file goes.
    writeFile(kestu::MoveJournal::folder() + "/a.journal", "kestu-jour");
    // Not ours: kept, and said so, and nothing is touched.
    writeFile(kestu::MoveJournal::folder() + "/b.journal", "kestu-journal 1\nlabel x\nstep 0 explode\n");
    // One line for two journals: the cut one goes silently, as it never got as far as a step,
    // while the one with an unknown step is kept and named, because its steps cannot be undone
    // without understanding them.
    const QStringList lines = kestu::MoveJournal::recoverFolder(kestu::MoveJournal::folder());
    QCOMPARE(lines.size(), 1);
    QVERIFY(lines[0].contains("b.journal"));
    QVERIFY(!QFileInfo::exists(kestu::MoveJournal::folder() + "/a.journal"));
    QVERIFY(QFileInfo::exists(kestu::MoveJournal::folder() + "/b.journal"));
}

// ---- killed mid-job ----

namespace {

// Runs this test program's child() in a new process, which ends itself with _exit at
// the point given; returns its exit code.
int runChild(const QString &mode, const QString &root, const QString &zip, int unpackAt, int moveAt)
{
    // Returns 0 when the job ran whole, 3 when it was killed at the chosen point, 4 when it failed
    // by itself, and -1 when the child did not start or did not end within a minute.
    QProcess p;
    // setProcessEnvironment replaces the whole environment, so the child's starts as a copy of
    // this one.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Five fields, one per line; -1 for a point means no kill there. An app update has no archive,
    // but its empty field still counts when the child splits the text, so the size check holds.
    env.insert("KESTU_JOURNAL_CHILD",
               QStringList{mode, root, zip, QString::number(unpackAt), QString::number(moveAt)}.join('\n'));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QCoreApplication::applicationFilePath(), {"child", "-silent"});
    if (!p.waitForFinished(60000))
        return -1;
    return p.exitCode();
}

}  // namespace

void JournalTest::child()
{
    const QStringList a = qEnvironmentVariable("KESTU_JOURNAL_CHILD").split('\n');
    if (a.size() != 5)
        QSKIP("runs in a child process");
    kestu::setInstallRoot(a[1]);
    const int unpackAt = a[3].toInt(), moveAt = a[4].toInt();
    kestu::MoveJournal::beforeMoveHook() = [moveAt](int n) {
        if (n == moveAt)
            ::_exit(3);
        return true;
    };
    QString error;
    if (a[0] == "app") {
        if (!appUpdate(a[1], moveAt == 99, &error))
            ::_exit(4);
        ::_exit(0);
    }
    kestu::archive::Options opt;
    opt.progress = [unpackAt](qint64 done, qint64, const QString &) {
        if (done == unpackAt)
            ::_exit(3);
    };
    const auto checked = kestu::selfupdate::checkArchive(a[2], QString(), nullptr);
    const auto applied = kestu::selfupdate::applyArchive(a[2], checked.names, a[1], a[1] + "/kestu/kestu_del", opt, "4.4");
    ::_exit(applied.outcome.ok() ? 0 : 4);
}

void JournalTest::killedSelfUpdate_data()
{
    QTest::addColumn<int>("unpackAt");
    QTest::addColumn<int>("moveAt");
    for (int k : {1, 2, 5, 9})
        QTest::addRow("unpack %d", k) << k << -1;
    // Every change the job makes, and one past the last.
    for (int k = 0; k <= 24; ++k)
        QTest::addRow("move %d", k) << -1 << k;
    QTest::addRow("never") << -1 << -1;
}

void JournalTest::killedSelfUpdate()
{
    QFETCH(int, unpackAt);
    QFETCH(int, moveAt);
    testsupport::TempRoot root;
    layOutRoot(root.path());
    writeFile(root.file("/kestu/kestu_del/www/index.php"), "left by an earlier update");
    const QString zip = root.file("/update.zip");
    QVERIFY(testsupport::fixture::writeZip(zip, updateEntries()));
    writeFile(root.file("/kestu/data/update"), "");  // the stop request, taken or not
    const auto before = tree(root.path());

    const int code = runChild("self", root.path(), zip, unpackAt, moveAt);
    QVERIFY(code == 0 || code == 3);
    // Whenever it died, the panel can start: its program file is the old one or the new one.
    const QByteArray program = readAll(root.file("/Kestu.app/Contents/MacOS/Kestu"), "<missing>");
    QVERIFY2(program == "old program" || program == "new program", program.constData());
    QMap<QString, QByteArray> renamed;
    const QStringList lines = startRecovery(root.path(), &renamed);
    auto after = tree(root.path());
    if (code == 3) {
        // Byte-identical, the archive and stop request gone, one line said so; so already
        // before the deletion of what the update had unpacked.
        auto expected = before;
        expected.remove("update.zip");
        expected.remove("kestu/data/update");
        COMPARE_TREES(renamed, expected);
        COMPARE_TREES(after, expected);
        QCOMPARE(lines, QStringList{"The interrupted KESTU update was undone."});
        return;
    }
    // Ran to the end: wholly new, and this start had nothing to undo.
    QCOMPARE(readAll(root.file("/www/index.php"), "<missing>"), QByteArray("new index"));
    QCOMPARE(readAll(root.file("/www/home.php"), "<missing>"), QByteArray("a file where a link was"));
    QCOMPARE(readAll(root.file("/apps/httpd/conf/httpd.conf"), "<missing>"), QByteArray("new conf"));
    QCOMPARE(readAll(root.file("/kestu/data/update_pending.txt"), "<missing>"), QByteArray("4.4"));
    QVERIFY(QFileInfo(root.file("/Kestu.app/Contents/MacOS/Kestu")).permissions() & QFile::ExeOther);
    QCOMPARE(readAll(root.file("/kestu/kestu_del/www/index.php"), "<missing>"), QByteArray("old index"));
    QVERIFY(!QFileInfo::exists(root.file("/kestu/kestu_new")));
    QVERIFY(!QFileInfo::exists(root.file("/kestu/kestu_del~earlier")));
    QCOMPARE(QDir(kestu::MoveJournal::folder()).entryList(QDir::Files), QStringList());
}

void JournalTest::killedAppUpdate()
{
    // Every point of the job: each move, after the registry write, before the commit.
    // k counts the moves the job makes before the kill; 99: after the registry write,
    // before the last record. The first k that is no kill is the job run whole.
    int whole = -1;
    for (int k : {99, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}) {
        testsupport::TempRoot root;
        layOutApp(root.path());
        const auto before = tree(root.path());
        const int code = runChild("app", root.path(), QString(), -1, k);
        QVERIFY2(code == 0 || code == 3, qPrintable(QString::number(code)));
        QMap<QString, QByteArray> renamed;
        const QStringList lines = startRecovery(root.path(), &renamed);
        const auto after = tree(root.path());
        if (code == 3) {
            COMPARE_TREES(renamed, before);
            COMPARE_TREES(after, before);
            QCOMPARE(lines, QStringList{"The interrupted update of Redis was undone."});
            continue;
        }
        QCOMPARE(readAll(root.file("/apps/redis/bin/redis-server"), "<missing>"), QByteArray("new server"));
        QCOMPARE(readAll(root.file("/apps/redis/data/dump.rdb"), "<missing>"), QByteArray("the user's data"));
        QCOMPARE(readAll(root.file("/packages/redis/info.json"), "<missing>"), QByteArray("{\"version\":\"7.2\"}"));
        QCOMPARE(kestu::registry::read().value("7").toObject().value("version").toString(), QString("7.2"));
        QVERIFY(!QFileInfo::exists(root.file("/apps/redis~old")));
        QVERIFY(lines.isEmpty());
        whole = k;
        break;
    }
    QVERIFY(whole > 4);
}

// The generated main serves the child too: runChild starts this same program and names child as
// the one test to run.
QTEST_MAIN(JournalTest)
#include "test_journal.moc"
