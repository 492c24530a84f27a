// "This path stays inside that folder", by the text and by what the file system follows,
// and the layout paths under the install root.
#include "common/globals.h"
#include "common/names.h"
#include "common/paths.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <unistd.h>

namespace paths = kestu::paths;

// Checks kestu::paths on three questions: whether a path lies in a folder by its text alone,
// whether it still does once symbolic links are followed, and which fixed paths the install root
// gives. Qt Test calls a _data slot once to fill a table, then runs the slot of the same name row
// by row, where QFETCH picks the columns by name. The link tests build a fresh LinkTree on each
// run, so rows share no files. The install root is shared state outside the class, and cleanup()
// clears it.
class PathsTest : public QObject
{
    Q_OBJECT
private slots:
    void lexical_data();
    void lexical();
    void resolvedInside_data();
    void resolvedInside();
    void resolvedFollowsChains();
    void directlyIn_data();
    void directlyIn();
    void insideRoot_data();
    void insideRoot();
    void layout_data();
    void layout();
    // Qt Test runs this after each data row, not just after each function. A root set in a _data
    // slot is therefore gone from the second row on.
    void cleanup() { kestu::setInstallRoot(QString()); }
};

// Nothing here has to exist on disk. "child" leaves the folder itself out and "inside" counts it,
// so the two columns differ just where path and folder come to the same place.
void PathsTest::lexical_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("child");
    QTest::addColumn<bool>("inside");

    QTest::newRow("child") << "/a/b/c" << "/a/b" << true << true;
    QTest::newRow("grandchild") << "/a/b/c/d" << "/a/b" << true << true;
    QTest::newRow("itself") << "/a/b" << "/a/b" << false << true;
    QTest::newRow("itself, trailing slash") << "/a/b/" << "/a/b" << false << true;
    QTest::newRow("folder with trailing slash") << "/a/b/c" << "/a/b/" << true << true;
    QTest::newRow("both with trailing slash") << "/a/b/c/" << "/a/b/" << true << true;
    // "/a/bc" begins with the characters of "/a/b", so a bare prefix comparison would accept it;
    // the match has to end at a slash.
    QTest::newRow("prefix, not a child") << "/a/bc" << "/a/b" << false << false;
    QTest::newRow("prefix below, not a child") << "/a/bc/d" << "/a/b" << false << false;
    QTest::newRow("parent") << "/a" << "/a/b" << false << false;
    QTest::newRow("sibling") << "/a/c" << "/a/b" << false << false;
    QTest::newRow(".. climbs out") << "/a/b/../c" << "/a/b" << false << false;
    // Cleaned, this is "/a/b2/x": the ".." must be worked out first, and the result still shares
    // the prefix "/a/b" without lying in it.
    QTest::newRow(".. climbs out of the folder's name") << "/a/b/../b2/x" << "/a/b" << false << false;
    QTest::newRow(".. back to itself") << "/a/b/c/.." << "/a/b" << false << true;
    QTest::newRow(".. and back in") << "/a/../a/b/c" << "/a/b" << true << true;
    QTest::newRow("dot parts") << "/a/./b/./c" << "/a/b" << true << true;
    QTest::newRow("doubled slashes") << "/a//b//c" << "/a/b" << true << true;
    QTest::newRow(".. in the folder") << "/a/b/c" << "/a/x/../b" << true << true;
    // "/" already ends in a slash. Adding another before comparing would look for "//" and miss
    // "/x".
    QTest::newRow("below the file system root") << "/x" << "/" << true << true;
    QTest::newRow("the file system root") << "/" << "/" << false << true;
    QTest::newRow("relative child") << "a/b" << "a" << true << true;
    QTest::newRow("relative and absolute") << "a/b" << "/a" << false << false;
    // An empty path or folder matches nothing; it is not taken for the current folder.
    QTest::newRow("empty path") << "" << "/a" << false << false;
    QTest::newRow("empty folder") << "/a" << "" << false << false;
}

void PathsTest::lexical()
{
    QFETCH(QString, path);
    QFETCH(QString, folder);
    QFETCH(bool, child);
    QFETCH(bool, inside);
    QCOMPARE(paths::isChildPathOf(path, folder), child);
    QCOMPARE(paths::isInside(path, folder), inside);
}

namespace {

// The target is stored as given and need not exist, which is how the links to nothing are made.
// QVERIFY2 returns from the function it stands in, so this one has to be void; a failure is
// recorded while the caller carries on.
void link(const QString &target, const QString &at)
{
    QVERIFY2(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(at).constData()) == 0,
             qPrintable(at));
}

// <base>/root with links of every kind, <base>/outside beside it.
struct LinkTree {
    // Owns the whole tree on disk, which is deleted with this object. Paths taken from base and
    // root name real files only as long as the LinkTree lives.
    QTemporaryDir dir;
    QString base, root;
    LinkTree()
    {
        // The temporary folder may itself be reached through a link. Expected values are built
        // from base and root and compared with fully resolved paths, so both must be free of links
        // from the start.
        base = QDir(dir.path()).canonicalPath();
        root = base + "/root";
        // mkpath makes the parents too, so this creates root and root/in as well. The folders come
        // before the links because symlink() creates no missing folders.
        QDir().mkpath(root + "/in/sub");
        QDir().mkpath(base + "/outside/sub");
        // Its path starts with the text of root's path, for the rows that tell a sibling from a
        // child.
        QDir().mkpath(base + "/root-other");
        link(root + "/in", root + "/linkin");
        // A relative target is read from the folder the link lies in, not from the working
        // directory, so this leads to root/in/sub.
        link("in/sub", root + "/relin");
        link(base + "/outside", root + "/linkout");
        link("../outside", root + "/relout");
        link(base + "/nothing", root + "/dangling");
        link(root + "/nothing", root + "/danglingin");
        // Three hops: chain1 to chain2 to linkin to root/in. Reading a single link would stop at
        // chain2, which lies in the root whatever the chain ends in; chainout1 has the same shape
        // but ends outside.
        link("chain2", root + "/chain1");
        link("linkin", root + "/chain2");
        link("chainout2", root + "/chainout1");
        link("linkout", root + "/chainout2");
        link("chaindangle2", root + "/chaindangle1");
        link("dangling", root + "/chaindangle2");
        // The link names itself, so following it never arrives anywhere.
        link("loop", root + "/loop");
        link(root + "/linkin", base + "/outside/backin");
        link(base + "/outside/sub", root + "/in/deepout");
    }
};

}  // namespace

// The two answers differ just for links that lead to nothing and for the loop: resolving gives no
// place for them, while the creation form takes the link's own name as the place.
void PathsTest::resolvedInside_data()
{
    // Relative to the link tree's root; "" is the root itself.
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("inside");       // resolvesInside: a link to nothing is outside
    QTest::addColumn<bool>("forCreation");  // resolvesInsideForCreation: it is taken as written

    QTest::newRow("the folder itself") << "" << true << true;
    QTest::newRow("a folder in it") << "/in" << true << true;
    QTest::newRow("a missing file") << "/in/new.txt" << true << true;
    // Missing parts are allowed: what exists is resolved and the rest is added to it, so the
    // answer depends on the existing folder "/in".
    QTest::newRow("a missing tail") << "/in/a/b/c" << true << true;
    QTest::newRow("trailing slash") << "/in/" << true << true;
    QTest::newRow("link inside") << "/linkin" << true << true;
    QTest::newRow("below a link inside") << "/linkin/sub/new" << true << true;
    QTest::newRow("relative link inside") << "/relin" << true << true;
    QTest::newRow("link out") << "/linkout" << false << false;
    QTest::newRow("below a link out") << "/linkout/sub/new" << false << false;
    QTest::newRow("relative link out") << "/relout" << false << false;
    QTest::newRow("deep link out") << "/in/deepout/x" << false << false;
    QTest::newRow("out and back in") << "/linkout/backin/sub" << true << true;
    // linkout leads to base/outside, so ".." gives base and the path ends at root/in. Cleaning the
    // text first would drop the link and give root/root/in instead.
    QTest::newRow(".. after a link out climbs from its target") << "/linkout/../root/in" << true << true;
    // By text this would be root/in, an existing folder inside. Followed, it is base/in, which is
    // outside.
    QTest::newRow(".. after a link out, missing") << "/linkout/../in" << false << false;
    // The opposite case: relin leads to root/in/sub, so two ".." reach root, and linkin is inside.
    // By text the path would be base/linkin, outside.
    QTest::newRow(".. after a link in") << "/relin/../../linkin" << true << true;
    QTest::newRow(".. out") << "/../outside" << false << false;
    QTest::newRow("prefix-named sibling") << "/../root-other/x" << false << false;
    QTest::newRow("link to nothing outside") << "/dangling" << false << true;
    QTest::newRow("below a link to nothing") << "/dangling/x" << false << true;
    // Even a target that would lie in the root counts as outside for resolvesInside while it does
    // not exist.
    QTest::newRow("link to nothing inside") << "/danglingin" << false << true;
    QTest::newRow("chain inside") << "/chain1/sub" << true << true;
    QTest::newRow("chain out") << "/chainout1" << false << false;
    QTest::newRow("chain out, below") << "/chainout1/sub/x" << false << false;
    QTest::newRow("chain to nothing") << "/chaindangle1" << false << true;
    QTest::newRow("link loop") << "/loop" << false << true;
}

void PathsTest::resolvedInside()
{
    QFETCH(QString, path);
    QFETCH(bool, inside);
    QFETCH(bool, forCreation);
    LinkTree t;
    QCOMPARE(paths::resolvesInside(t.root + path, t.root), inside);
    QCOMPARE(paths::resolvesInsideForCreation(t.root + path, t.root), forCreation);
    // Reached through a link, the folder is the same folder.
    QCOMPARE(paths::resolvesInside(t.root + path, t.base + "/outside/backin/.."), inside);
    // A folder that does not exist holds nothing.
    QVERIFY(!paths::resolvesInside(t.root + path, t.base + "/missing"));
    QVERIFY(!paths::resolvesInsideForCreation(t.root + path, t.base + "/missing"));
}

// Compares the exact paths, where resolvedInside() sees just yes or no.
void PathsTest::resolvedFollowsChains()
{
    LinkTree t;
    QCOMPARE(paths::resolved(t.root + "/chain1/sub/new/file"), t.root + "/in/sub/new/file");
    QCOMPARE(paths::resolved(t.root + "/chainout1/sub"), t.base + "/outside/sub");
    // Doubled slashes, "." parts and a trailing slash vanish from the result, so resolved paths
    // can be compared as text.
    QCOMPARE(paths::resolved(t.root + "/in//sub/./"), t.root + "/in/sub");
    // An empty string is the answer for a link to nothing, however many hops away, and also for
    // what lies below one.
    QCOMPARE(paths::resolved(t.root + "/chaindangle1"), QString());
    QCOMPARE(paths::resolved(t.root + "/dangling/x"), QString());
    QCOMPARE(paths::resolved(QString()), QString());
    // The creation form keeps the link's own place: renaming onto it replaces the link.
    QCOMPARE(paths::resolvedForCreation(t.root + "/dangling"), t.root + "/dangling");
    // The first link of the chain stays in the path; it is not replaced by the last link that
    // could be reached.
    QCOMPARE(paths::resolvedForCreation(t.root + "/chaindangle1/x"), t.root + "/chaindangle1/x");
    // A link that leads somewhere is still followed in the creation form; just the ones to nothing
    // are kept.
    QCOMPARE(paths::resolvedForCreation(t.root + "/linkin/new"), t.root + "/in/new");
}

// The folder and the path's parent are resolved, but the last name is not followed: the question
// is where the entry lies, not where it points.
void PathsTest::directlyIn_data()
{
    // Relative to the link tree's root; the folder asked about is "/in" unless said.
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("directly");

    QTest::newRow("a folder in it") << "/in/sub" << "/in" << true;
    QTest::newRow("a missing name in it") << "/in/new" << "/in" << true;
    // deepout leads to base/outside/sub, yet the link itself is an entry of "/in", so the answer
    // is yes.
    QTest::newRow("a link in it, pointing out") << "/in/deepout" << "/in" << true;
    QTest::newRow("deeper") << "/in/sub/x" << "/in" << false;
    QTest::newRow("the folder itself") << "/in" << "/in" << false;
    QTest::newRow("beside it") << "/linkout" << "/in" << false;
    QTest::newRow("reached through a link to it") << "/linkin/sub" << "/in" << true;
    QTest::newRow("the folder named by a link") << "/in/sub" << "/linkin" << true;
    QTest::newRow(".. back into it") << "/in/sub/../new" << "/in" << true;
    QTest::newRow("in a prefix-named sibling") << "/../root-other/x" << "" << false;
    // Path and parent match as text, but a folder that does not exist holds nothing, not even
    // directly.
    QTest::newRow("in a missing folder") << "/in/gone/x" << "/in/gone" << false;
    QTest::newRow("in a link to nothing") << "/dangling/x" << "/dangling" << false;
}

void PathsTest::directlyIn()
{
    QFETCH(QString, path);
    QFETCH(QString, folder);
    QFETCH(bool, directly);
    LinkTree t;
    QCOMPARE(paths::liesDirectlyIn(t.root + path, t.root + folder), directly);
}

void PathsTest::insideRoot_data()
{
    QTest::addColumn<QString>("path");  // "~" stands for the install root
    QTest::addColumn<bool>("lexical");
    QTest::addColumn<bool>("resolved");

    QTest::newRow("root") << "~" << true << true;
    QTest::newRow("file in it") << "~/apps/x/conf" << true << true;
    QTest::newRow(".. out") << "~/../etc/passwd" << false << false;
    // With "~" replaced this is the root's path followed by "-other/x", a folder beside the root.
    QTest::newRow("prefix-named sibling") << "~-other/x" << false << false;
    QTest::newRow("elsewhere") << "/etc/passwd" << false << false;
    // The two columns part here: the text stays below the root, while the link leads to a folder
    // outside it.
    QTest::newRow("through a link out") << "~/out/x" << true << false;
    QTest::newRow("through a link to nothing") << "~/gone/x" << true << false;
    QTest::newRow("through a link in") << "~/in/x" << true << true;
}

void PathsTest::insideRoot()
{
    QFETCH(QString, path);
    QFETCH(bool, lexical);
    QFETCH(bool, resolved);
    testsupport::TempRoot root;
    QTemporaryDir outside;
    link(outside.path(), root.file("/out"));
    link(outside.path() + "/nothing", root.file("/gone"));
    link(root.file("/apps"), root.file("/in"));
    // The root's path is known only once the row runs, so the table carries "~" and it is filled
    // in here.
    path.replace("~", root.path());
    QCOMPARE(paths::isInsideRoot(path), lexical);
    QCOMPARE(paths::resolvesInsideRoot(path), resolved);
}

// The paths are built while the table is filled, under the root "/r", and kept as finished
// strings. Building them in layout() would fail, since cleanup() clears the root after the first
// row.
void PathsTest::layout_data()
{
    QTest::addColumn<QString>("made");
    QTest::addColumn<QString>("expected");

    // Only names are made here; nothing is read or written.
    kestu::setInstallRoot("/r");
    const auto app = *kestu::AppName::from("mysql");
    QTest::newRow("apps") << paths::appsFolder() << "/r/apps";
    QTest::newRow("app, checked name") << paths::appFolder(app) << "/r/apps/mysql";
    QTest::newRow("app, named in the program") << paths::appFolder(kestu::AppName::known("mysql")) << "/r/apps/mysql";
    QTest::newRow("packages") << paths::packagesFolder() << "/r/packages";
    QTest::newRow("package, checked name") << paths::packageFolder(app) << "/r/packages/mysql";
    QTest::newRow("data") << paths::dataFolder() << "/r/kestu/data";
    QTest::newRow("data file") << paths::dataFile("apps") << "/r/kestu/data/apps";
    QTest::newRow("jobs") << paths::jobsFolder() << "/r/kestu/data/jobs";
    // The copy's suffix is added to the folder's own name, so it lies beside the folder, whereas
    // the incoming folder below lies inside it.
    QTest::newRow("new copy") << paths::newCopyOf(paths::appFolder(app)) << "/r/apps/mysql~new";
    QTest::newRow("old copy") << paths::oldCopyOf(paths::appFolder(app)) << "/r/apps/mysql~old";
    QTest::newRow("descriptor") << paths::descriptorIn(paths::packageFolder(app)) << "/r/packages/mysql/info.json";
    QTest::newRow("incoming") << paths::incomingOf(paths::packageFolder(app)) << "/r/packages/mysql/.incoming";
    QTest::newRow("removed") << paths::removedAppFolder(app) << "/r/apps/mysql~removed";
    // The number goes between the name and the suffix, so 2 gives "mysql~2~removed" and every
    // removed copy still ends in "~removed".
    QTest::newRow("removed, older") << paths::removedAppFolder(app, 2) << "/r/apps/mysql~2~removed";
    QTest::newRow("removed copy") << paths::removedCopyOf("/r/x") << "/r/x~removed";
    QTest::newRow("removed copy, older") << paths::removedCopyOf("/r/x", 3) << "/r/x~3~removed";
    QTest::newRow("catalogue folder") << paths::catalogueFolder() << "/r/kestu/json";
    QTest::newRow("catalogue download") << paths::catalogueDownload() << "/r/kestu/json/temp.json";
    QTest::newRow("web server configuration") << paths::webServerConfig() << "/r/apps/apache/kestu/httpd.conf";
    QTest::newRow("self-update script") << paths::selfUpdateScript() << "/r/upgrade.php";
    QTest::newRow("installer file") << paths::installerFile("cron.php") << "/r/kestu/quorvelline/cron.php";
}

void PathsTest::layout()
{
    QFETCH(QString, made);
    QFETCH(QString, expected);
    QCOMPARE(made, expected);
}

// Runs with a QCoreApplication, so no display is needed. The moc output is included below because
// the Q_OBJECT class is declared in a source file rather than a header.
QTEST_GUILESS_MAIN(PathsTest)
#include "test_paths.moc"
