// Configuration templating, the default and original configuration copies and the
// watcher that re-applies an edited default copy, on a fixture install root.
#include "common/names.h"
#include "config/templating.h"
#include "kestu.h"
#include "kestustart.h"
#include "testsupport.h"
#include "windowsupport.h"
#include "waitfor.h"
#include "ui_kestu.h"
#include "files.h"

#include <QDateTime>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <sys/resource.h>

using testsupport::readAll;

using testsupport::app;

namespace {

// Saves in place, as most editors do.
void saveInPlace(const QString &path, const QByteArray &text)
{
    // Truncate empties the same file instead of making another, so a watch on it stays attached.
    // The QVERIFY leaves only this helper when it fails: the test is marked failed but its caller
    // runs on.
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

// Saves the way some editors do: a new file renamed over the old one.
void saveByRename(const QString &path, const QByteArray &text)
{
    // The scratch name sits beside the target, as rename() works only within one file system.
    // std::rename is used because QFile::rename refuses to replace a file that exists.
    const QString tmp = path + ".swp";
    saveInPlace(tmp, text);
    QCOMPARE(std::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(path).constData()), 0);
}

// Lets the file system's clock reach the next second, so a save gets a modification time of
// its own (the panel compares them to the second). That clock is the kernel's coarse one,
// which can lag the wall clock by a tick: a probe file tells what it reads.
void nextSecond()
{
    // The process id in the name keeps two test runs at the same time from writing each other's
    // probe.
    const QString probe = QDir::temp().filePath(QStringLiteral("kestu-clock-probe-%1").arg(QCoreApplication::applicationPid()));
    const auto fileSecond = [&probe]() {
        QFile f(probe);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write("x");
        f.close();
        return QFileInfo(probe).lastModified().toSecsSinceEpoch();
    };
    const qint64 start = fileSecond();
    // The wait is worked out from the wall clock: at 250 ms past a second it sleeps 1001 - 250 =
    // 751 ms and so wakes 1 ms into the next one. If the file clock still lags, the loop sleeps
    // and looks again, for 5 s at most.
    QDeadlineTimer deadline(5000);
    // Only time moves the file system's clock on: sleep to the next second, then look again.
    while (fileSecond() == start && !deadline.hasExpired())
        QTest::qWait(qMax(1, 1001 - int(QDateTime::currentMSecsSinceEpoch() % 1000)));
    // The probe is removed before the check below, which returns early when it fails.
    QFile::remove(probe);
    QVERIFY2(!deadline.hasExpired(), "waited 5 s for the file system's clock to reach the next second");
}

// Owner, group and other bits (the "user" bits only repeat one of them).
QFile::Permissions modeOf(const QString &path)
{
    // The mask 0x7077 has no bits in the 0x0700 group. A file with owner read and write plus group
    // read may report 0x6640, and 0x6640 & 0x7077 gives 0x6040, which equals ReadOwner |
    // WriteOwner | ReadGroup in the comparisons below.
    return QFileInfo(path).permissions() & QFile::Permissions(0x7077);
}

// The int return type lets QCOMPARE and QTRY_COMPARE take plain number literals, since both sides
// of those macros need the same type, whatever type count() returns.
int countOf(const QString &haystack, const QString &needle) { return haystack.count(needle); }

// Caps the size of files this process writes, so the next write fails the way a full
// disk would (root ignores permissions, not this).
struct FileSizeCap {
    // The limits found at construction, which the destructor puts back. The cap holds for the
    // whole process, so it has to live in a small block around the one call under test. Left in
    // force, it would also hit later writes, such as a test report sent to a file.
    rlimit old{};
    explicit FileSizeCap(rlim_t bytes)
    {
        // The default action of SIGXFSZ ends the process. With the signal ignored, a write past
        // the limit just returns an error, which is the failure the tests want to see handled.
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &old);
        // Only the soft limit is lowered and the hard one stays as copied. An ordinary process
        // could not raise a lowered hard limit again, and the destructor would then fail to undo
        // the cap.
        rlimit cap = old;
        cap.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &cap);
    }
    ~FileSizeCap() { setrlimit(RLIMIT_FSIZE, &old); }
};

// One line for each placeholder, then two look-alikes that differ only in letter case. {$PATH} and
// {$User} have to come through unchanged, so a case-insensitive replacement would fail the tests
// that use this text.
const QByteArray kTemplate = "root={$path}\nshort={$shortpath}/bin\nphp={$php}\ndir={$php_dir}\nmod={$php_mod}\n"
                             "user={$user}\nkeep={$PATH} {$User}\n";

}  // namespace

// Drives the templating functions directly and the panel through its static calls and its window.
// Qt Test runs init() and cleanup() around each test and around each row of a data-driven one, so
// a test starts from an empty install root and log. Tests that need services call writeFixture()
// first and makeWindow() after it, since start-up reads the descriptors and default copies the
// fixture lays down. Changes made through the watcher arrive by the event loop and are awaited
// with the QTRY macros.
class ConfigTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void templateValues_data();
    void templateValues();
    void fillPlaceholders_data();
    void fillPlaceholders();
    void pathRules_data();
    void pathRules();

    void changeFillsInPlaceAtomically();
    void changeFailureLeavesOldFile();
    void checkConfSeedsAndRenews();
    void checkConfRefusesUnsafeNames();

    void startUpMakesMissingLiveFiles();
    void bytesOutsidePlaceholdersAreKept();
    void unsafeDefaultPhpNameFillsNothing();
    void watcherAppliesEveryKindOfSave();
    void watcherFollowsMoveAwaySavesAndRestores();
    void sameSecondSavesLogOnce();
    void restoreFromOriginal();
    void restoreFailureIsReported();
    void descriptorPathsLeavingTheRootAreRefused();
    void linksInsideTheRootDoNotCarryWritesOut();
    void oneWatcherAtATime();

    void demoWebServerConfiguration();

private:
    // Made anew by init() and released by cleanup() in the opposite order, so the root outlasts
    // the boxes and the log pane.
    QScopedPointer<testsupport::TempRoot> root;
    QScopedPointer<testsupport::Boxes> boxes;
    QScopedPointer<QTextEdit> logPane;  // for calls made without a window

    // A service "web" (default copy listed in "conf" as usual) and a service "db" whose
    // "conf" names its default copy by an absolute path; php74 is the default PHP.
    void writeFixture();
    // The caller owns the returned window and keeps it in a scoped pointer local to the test, so
    // it is gone before cleanup() removes the root.
    Kestu *makeWindow();
    // Reads whichever pane Kestu::te points to: logPane for calls without a window, the window's
    // own after makeWindow(). With no pane it gives an empty string, so a test that expects a
    // message fails instead of crashing.
    QString log() const { return Kestu::te ? Kestu::te->toPlainText() : QString(); }
    QString filled(const QByteArray &text) const
    {
        // The expected text is worked out here by hand, not with fillPlaceholders(), so the code
        // under test is not compared with itself. The values belong to a default PHP of php74,
        // version 7.4.33. The order of the replacements does not matter, because the closing brace
        // keeps {$php} from matching inside {$php_dir}.
        return QString::fromUtf8(text)
            .replace("{$path}", root->path())
            .replace("{$shortpath}", "")
            .replace("{$php_dir}", "php74")
            .replace("{$php_mod}", "php7")
            .replace("{$php}", "php7")
            .replace("{$user}", "\"tester\"");
    }
};

void ConfigTest::init()
{
    testsupport::useFastTimings();
    // filled() expects this name in quotes for {$user}, so the result does not depend on the
    // account that runs the tests.
    qputenv("USER", "tester");
    root.reset(new testsupport::TempRoot);
    boxes.reset(new testsupport::Boxes);
    logPane.reset(new QTextEdit);
    // Static calls such as change() and checkConf() log through this pointer, so it needs a pane
    // even when a test makes no window.
    Kestu::te = logPane.data();
}

void ConfigTest::cleanup()
{
    // Cleared before the pane is deleted, so the static pointer is not left aimed at a destroyed
    // widget between tests.
    Kestu::te = nullptr;
    logPane.reset();
    boxes.reset();
    root.reset();
}

void ConfigTest::writeFixture()
{
    // The last "1" before the title marks an entry as default. {$php_dir} therefore comes from
    // entry 3, the only one of kind "php".
    root->writeRegistry({{"1", app("1", "web", "service", "webserver", "2.4.57", "1", "Web Server")},
                         {"2", app("2", "db", "service", "mysql", "10.11.6", "1", "Data Base")},
                         {"3", app("3", "php74", "app", "php", "7.4.33", "1", "PHP 7.4")}});
    // Three sorts of file appear here: "restore" names the default and original copies,
    // "path_conf" is the live file made from the default copy, and "config_paths" lists files
    // whose placeholders are filled in place. "conf" names the default copy again, without a
    // leading slash.
    root->writeJson("/packages/web/info.json",
                    QJsonObject{{"quorname", "web"},
                                {"type", "service"},
                                {"restore", QJsonObject{{"default", "/apps/web/kestu/web.conf"},
                                                        {"original", "/apps/web/kestu/web.conf.original"}}},
                                {"path_conf", "/apps/web/conf/web.conf"},
                                {"dir_path", "/apps/web/conf"},
                                {"dir_file", "web.conf"},
                                {"config_paths", QJsonArray{"/apps/web/conf/extra.conf"}},
                                {"conf", QJsonArray{"apps/web/kestu/web.conf"}}});
    root->write("/packages/web/web.conf", kTemplate);
    // The text differs from the default copy, so a restore can be told from a plain re-apply by
    // reading the live file.
    root->write("/packages/web/web.conf.original", "original {$path}\n");
    root->write("/apps/web/conf/extra.conf", "extra {$php_dir}\n");
    // This descriptor has no "config_paths", and its "conf" entry is the full path of the copy. It
    // covers the absolute form where web covers the relative one.
    root->writeJson("/packages/db/info.json",
                    QJsonObject{{"quorname", "db"},
                                {"type", "service"},
                                {"restore", QJsonObject{{"default", "/apps/db/kestu/my.cnf"},
                                                        {"original", "/apps/db/kestu/my.cnf.original"}}},
                                {"path_conf", "/apps/db/conf/my.cnf"},
                                {"dir_path", "/apps/db/conf"},
                                {"dir_file", "my.cnf"},
                                {"conf", QJsonArray{root->file("/apps/db/kestu/my.cnf")}}});
    root->write("/packages/db/my.cnf", "datadir={$path}/data\n");
    root->write("/packages/db/my.cnf.original", "datadir={$path}/data\n");
    // Makes /apps/db as well, and checkConf() gives nothing to an app whose folder is missing. For
    // web, writing extra.conf has already made the folder.
    QDir().mkpath(root->file("/apps/db/conf"));
    // Copies the package texts to /apps/<name>/kestu, so it has to follow the writes above. A
    // failed check in here leaves only this function, not the test that called it.
    QVERIFY(Kestu::checkConf("web"));
    QVERIFY(Kestu::checkConf("db"));
}

Kestu *ConfigTest::makeWindow()
{
    // The pane from init() is let go so that the log the test reads afterwards is the window's.
    Kestu::te = nullptr;
    root->offline();
    return testsupport::startUp(new Kestu);
}

// ---- templating ----

void ConfigTest::templateValues_data()
{
    QTest::addColumn<QJsonObject>("registry");
    QTest::addColumn<QStringList>("expected");  // {$php}, {$php_dir}, {$php_mod}

    // {$php} is the folder name without its last character, so php74 gives php7. {$php_mod} goes
    // by the version instead: php7 below 8.0.0 and plain php from there on.
    QTest::newRow("php 7") << QJsonObject{{"1", app("1", "php74", "app", "php", "7.4.33", "1")}}
                           << QStringList{"php7", "php74", "php7"};
    QTest::newRow("php 8") << QJsonObject{{"1", app("1", "php82", "app", "php", "8.2.1", "1")}}
                           << QStringList{"php8", "php82", "php"};
    // The boundary itself belongs to the newer side, so 8.0.0 gives "php" for {$php_mod}.
    QTest::newRow("exactly 8.0.0") << QJsonObject{{"1", app("1", "php80", "app", "php", "8.0.0", "1")}}
                                   << QStringList{"php8", "php80", "php"};
    // Versions compare as numbers, not text.
    QTest::newRow("10.0.0 is above 8") << QJsonObject{{"1", app("1", "php100", "app", "php", "10.0.0", "1")}}
                                       << QStringList{"php10", "php100", "php"};
    // Cutting the last character from "p" leaves an empty {$php}. The other two values are still
    // filled, so a short name is not treated as a refused one.
    QTest::newRow("one-letter name") << QJsonObject{{"1", app("1", "p", "app", "php", "8.1.0", "1")}}
                                     << QStringList{"", "p", "php"};
    // The higher key is written first on purpose. QJsonObject keeps its keys sorted, so "1" is met
    // first and php74 wins whatever the order of insertion.
    QTest::newRow("first key of two defaults")
        << QJsonObject{{"2", app("2", "php82", "app", "php", "8.2.1", "1")}, {"1", app("1", "php74", "app", "php", "7.4.33", "1")}}
        << QStringList{"php7", "php74", "php7"};
    // Key "0" holds a string where an object is expected and key "1" has its default flag at "0".
    // Both come before the real default, so the search has to go past them without stopping.
    QTest::newRow("non-default and non-objects passed over")
        << QJsonObject{{"0", "php74"}, {"1", app("1", "php74", "app", "php", "7.4.33", "0")},
                       {"2", app("2", "php81", "app", "php", "8.1.0", "1")}}
        << QStringList{"php8", "php81", "php"};
    // The one entry is a default, but for a web server. The default flag alone is not enough, and
    // all three values stay empty.
    QTest::newRow("no default PHP") << QJsonObject{{"1", app("1", "apache", "service", "webserver", "2.4", "1")}}
                                    << QStringList{"", "", ""};
    // A name that is no plain folder name fills nothing, not even from a later member.
    QTest::newRow("unsafe name: a quote and a line break")
        << QJsonObject{{"1", app("1", "php82\"\nLoadModule x /tmp/x.so\n#", "app", "php", "7.4.33", "1")},
                       {"2", app("2", "php81", "app", "php", "8.1.0", "1")}}
        << QStringList{"", "", ""};
    QTest::newRow("unsafe name: a path") << QJsonObject{{"1", app("1", "../../etc", "app", "php", "8.2.1", "1")}}
                                         << QStringList{"", "", ""};
}

void ConfigTest::templateValues()
{
    QFETCH(QJsonObject, registry);
    QFETCH(QStringList, expected);
    // Root, registry and user are passed in, so this test needs no files and "/R" does not have to
    // exist.
    const kestu::TemplateValues v = kestu::templateValues("/R", registry, "me");
    // The outer parentheses are needed: the preprocessor would otherwise split the macro's
    // arguments at the commas inside the braces.
    QCOMPARE((QStringList{v.php, v.phpDir, v.phpMod}), expected);
    // Rows whose name starts with "unsafe" must report a refused name and the others must not. The
    // row names are thus part of the check, and renaming one can change what it expects.
    QCOMPARE(v.refusedPhp.isEmpty(), !QString(QTest::currentDataTag()).startsWith("unsafe"));
    QCOMPARE(v.path, QString("/R"));
    QCOMPARE(v.user, QString("\"me\""));
    // A null user still gives a pair of quotes, so a configuration line that uses {$user} keeps a
    // quoted value.
    QCOMPARE(kestu::templateValues("/R", registry, QString()).user, QString("\"\""));
}

void ConfigTest::fillPlaceholders_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("every placeholder") << kTemplate
                                       << QByteArray("root=/R\nshort=/bin\nphp=php7\ndir=php74\nmod=php7\nuser=\"me\"\n"
                                                     "keep={$PATH} {$User}\n");
    // Placeholders with nothing between them, so the end of one match has to be the start of the
    // next.
    QTest::newRow("repeated") << QByteArray("{$path}{$path}/{$php}{$php}") << QByteArray("/R/R/php7php7");
    QTest::newRow("no placeholder") << QByteArray("plain text\n") << QByteArray("plain text\n");
    // Line ends are normalised even when there is nothing to fill, so the output can differ from a
    // text without placeholders.
    QTest::newRow("carriage returns dropped") << QByteArray("a\r\nb\r\n") << QByteArray("a\nb\n");
    // An unknown name, the shell's order of dollar and brace, and a placeholder that is never
    // closed are all plain text.
    QTest::newRow("unknown braces kept") << QByteArray("{$other} ${path} {$path") << QByteArray("{$other} ${path} {$path");
    // Latin-1 and broken UTF-8 around a placeholder stay byte for byte.
    QTest::newRow("bytes that are not UTF-8") << QByteArray("caf\xe9 {$path} \xff\xfe\xc3\n")
                                              << QByteArray("caf\xe9 /R \xff\xfe\xc3\n");
}

void ConfigTest::fillPlaceholders()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, expected);
    kestu::TemplateValues v;
    v.path = "/R";
    v.php = "php7";
    v.phpDir = "php74";
    v.phpMod = "php7";
    v.user = "\"me\"";
    const QByteArray once = kestu::fillPlaceholders(text, v);
    QCOMPARE(once, expected);
    // change() fills files in place and may meet one that it filled before, so a filled text has
    // to pass through unchanged.
    QCOMPARE(kestu::fillPlaceholders(once, v), once);  // a second run changes nothing
}

void ConfigTest::pathRules_data()
{
    QTest::addColumn<QString>("rule");
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<QString>("expected");  // "@" stands for the root; "" means refused
    // "rule" picks the function to call and "a" is its argument; "b" is used by "dir" alone, which
    // takes a folder and a file name.
    QTest::newRow("root path") << "root" << "/apps/web/conf/web.conf" << "" << "@/apps/web/conf/web.conf";
    QTest::newRow("root path with ..") << "root" << "/apps/../../etc/passwd" << "" << "";
    QTest::newRow("root path without /") << "root" << "apps/web" << "" << "";  // would be a sibling of the root
    QTest::newRow("root path empty") << "root" << "" << "" << "";
    // A "conf" entry may be relative to the root or absolute. An absolute one has to lie inside
    // the root: "/etc/my.cnf" is refused, not taken as a path below the root.
    QTest::newRow("conf relative") << "conf" << "apps/web/kestu/web.conf" << "" << "@/apps/web/kestu/web.conf";
    QTest::newRow("conf absolute inside") << "conf" << "@/apps/db/kestu/my.cnf" << "" << "@/apps/db/kestu/my.cnf";
    QTest::newRow("conf absolute outside") << "conf" << "/etc/my.cnf" << "" << "";
    QTest::newRow("conf with ..") << "conf" << "apps/../../x" << "" << "";
    // Folder and file name are judged separately. The name has to be a single plain component, so
    // ".." is refused even where "/apps/.." would still end at the root.
    QTest::newRow("dir file") << "dir" << "/apps/web/conf" << "web.conf" << "@/apps/web/conf/web.conf";
    QTest::newRow("dir file with /") << "dir" << "/apps/web/conf" << "../../../x" << "";
    QTest::newRow("dir file ..") << "dir" << "/apps" << ".." << "";
    QTest::newRow("dir path with ..") << "dir" << "/../x" << "web.conf" << "";
    QTest::newRow("config folder") << "folder" << "web" << "" << "@/apps/web/kestu";
    QTest::newRow("config folder with /") << "folder" << "../web" << "" << "";
    QTest::newRow("restore file name") << "file" << "/apps/web/kestu/web.conf" << "" << "web.conf";
    // The rule looks at the last component only, and here that is "..", which names a folder and
    // not a file.
    QTest::newRow("restore file name ..") << "file" << "/apps/web/.." << "" << "";
}

void ConfigTest::pathRules()
{
    QFETCH(QString, rule);
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(QString, expected);
    // Qt Test calls the data function before init(), when there is no root yet. The rows therefore
    // carry a mark that is replaced here, once the path is known.
    a.replace("@", root->path());
    expected.replace("@", root->path());
    QString got;
    if (rule == "root")
        got = kestu::rootPath(a);
    else if (rule == "conf")
        got = kestu::confEntryPath(a);
    else if (rule == "dir")
        got = kestu::dirFilePath(a, b);
    else if (rule == "folder") {
        const std::optional<kestu::AppName> app = kestu::AppName::from(a);  // no folder for another name
        got = app ? kestu::appConfigFolder(*app) : QString();
    } else
        got = kestu::restoreFileName(a);
    QCOMPARE(got, expected);
}

void ConfigTest::changeFillsInPlaceAtomically()
{
    root->writeRegistry({{"1", app("1", "php74", "app", "php", "7.4.33", "1")}});
    const QString target = root->file("/apps/web/conf/web.conf");
    // Windows line ends go in and filled() has none, so the comparison below also shows that
    // change() drops the carriage returns.
    root->write("/apps/web/conf/web.conf", QByteArray(kTemplate).replace("\n", "\r\n"));
    // Set to a mode a new file would hardly get by default, so the check below shows that the old
    // permissions were carried over to the filled file.
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);

    Kestu::change(target);
    const QByteArray once = readAll(target, "<missing>");
    QCOMPARE(QString::fromUtf8(once), filled(kTemplate));
    QCOMPARE(modeOf(target), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    // Filling a filled file again has to leave the same bytes, as start-up and later repairs may
    // pass over the same target.
    Kestu::change(target);
    QCOMPARE(readAll(target, "<missing>"), once);
    // No scratch file is left in the root or beside the target.
    QVERIFY(!QFileInfo::exists(root->file("/temp1.txt")));
    // Hidden files are listed too, since a scratch file with a leading dot would otherwise be
    // missed.
    QCOMPARE(QDir(root->file("/apps/web/conf")).entryList(QDir::Files | QDir::Hidden), QStringList{"web.conf"});

    // A missing target is not created.
    Kestu::change(root->file("/apps/web/conf/none.conf"));
    QVERIFY(!QFileInfo::exists(root->file("/apps/web/conf/none.conf")));
    // A missing target is passed over in silence, unlike the foreign file below, which is refused
    // with a message.
    QVERIFY(log().isEmpty());

    // A file outside the install root is not touched.
    QTemporaryDir outside;
    const QString foreign = outside.path() + "/x.conf";
    QFile f(foreign);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("{$path}");
    f.close();
    Kestu::change(foreign);
    QCOMPARE(readAll(foreign, "<missing>"), QByteArray("{$path}"));
    QVERIFY2(log().contains("outside the install root"), qPrintable(log()));
}

void ConfigTest::changeFailureLeavesOldFile()
{
    // No default PHP is needed, as the text uses {$path} alone.
    root->writeRegistry({});
    const QString target = root->file("/apps/web/conf/web.conf");
    root->write("/apps/web/conf/web.conf", "{$path}{$path}{$path}");
    {
        // The filled text is three times the root path, well over 8 bytes, so writing it fails
        // partway. The old text has to survive, which it would not if the target were truncated
        // before the new text was complete.
        FileSizeCap cap(8);
        Kestu::change(target);
    }
    QCOMPARE(readAll(target, "<missing>"), QByteArray("{$path}{$path}{$path}"));
    QVERIFY2(log().contains("Could not fill the placeholders of " + target), qPrintable(log()));
}

void ConfigTest::checkConfSeedsAndRenews()
{
    writeFixture();
    const QString folder = root->file("/apps/web/kestu");
    // The copies in the app folder keep their placeholders. Filling happens only on the way to the
    // live file.
    QCOMPARE(readAll(folder + "/web.conf", "<missing>"), kTemplate);
    QCOMPARE(readAll(folder + "/web.conf.original", "<missing>"), QByteArray("original {$path}\n"));

    // An update: the user's edited default copy survives, the original follows the package.
    root->write("/apps/web/kestu/web.conf", "edited by the user\n");
    root->write("/packages/web/web.conf", "new package default\n");
    root->write("/packages/web/web.conf.original", "new package original\n");
    QVERIFY(Kestu::checkConf("web"));
    QCOMPARE(readAll(folder + "/web.conf", "<missing>"), QByteArray("edited by the user\n"));
    QCOMPARE(readAll(folder + "/web.conf.original", "<missing>"), QByteArray("new package original\n"));

    // A package without an original keeps the copy there is.
    QFile::remove(root->file("/packages/web/web.conf.original"));
    QVERIFY(Kestu::checkConf("web"));
    QCOMPARE(readAll(folder + "/web.conf.original", "<missing>"), QByteArray("new package original\n"));

    // A missing default copy is seeded again.
    QFile::remove(folder + "/web.conf");
    QVERIFY(Kestu::checkConf("web"));
    QCOMPARE(readAll(folder + "/web.conf", "<missing>"), QByteArray("new package default\n"));

    // Only the one folder is made: an app that is not unpacked gets nothing.
    root->writeJson("/packages/gone/info.json", QJsonObject{});
    QVERIFY(!Kestu::checkConf("gone"));
    QVERIFY(!QFileInfo::exists(root->file("/apps/gone")));
}

void ConfigTest::checkConfRefusesUnsafeNames()
{
    QTemporaryDir outside;
    // A folder name that would climb out of the root.
    QVERIFY(!Kestu::checkConf("../.."));
    QVERIFY(!Kestu::checkConf("web/../../x"));
    QVERIFY2(log().contains("Refused the app folder name"), qPrintable(log()));

    // "restore" values that leave the root.
    QDir().mkpath(root->file("/apps/evil"));
    root->writeJson("/packages/evil/info.json",
                    QJsonObject{{"restore", QJsonObject{{"default", "/../../x/evil.conf"}, {"original", "/apps/evil/kestu/.."}}}});
    // Gives the package a file that could be copied, so the missing result below comes from the
    // refusal and not from a lack of source.
    root->write("/packages/evil/evil.conf", "x");
    QVERIFY(!Kestu::checkConf("evil"));
    QVERIFY(!QFileInfo::exists(root->file("/apps/evil/kestu/evil.conf")));
    QVERIFY2(log().contains("Refused the \"restore\" path \"/../../x/evil.conf\" of evil"), qPrintable(log()));
}

// ---- window: live files, watcher, restore ----

void ConfigTest::startUpMakesMissingLiveFiles()
{
    writeFixture();
    // The db live file exists: start-up leaves it alone.
    root->write("/apps/db/conf/my.cnf", "hand made\n");
    QScopedPointer<Kestu> w(makeWindow());
    QCOMPARE(QString::fromUtf8(readAll(root->file("/apps/web/conf/web.conf"), "<missing>")), filled(kTemplate));
    QCOMPARE(QString::fromUtf8(readAll(root->file("/apps/web/conf/extra.conf"), "<missing>")), QString("extra php74\n"));
    QCOMPARE(readAll(root->file("/apps/db/conf/my.cnf"), "<missing>"), QByteArray("hand made\n"));
    // Start-up notes a modification time for each service, and later saves are compared with it
    // when deciding on a log line.
    QVERIFY(!w->configModTimes.value("web").isEmpty());
    QVERIFY(!w->configModTimes.value("db").isEmpty());

    // A rebuild or version switch applies every default copy; an edit of a live file is lost.
    QFile::setPermissions(root->file("/apps/db/conf/my.cnf"), QFile::ReadOwner | QFile::WriteOwner);
    // Unlike start-up, setconfig() does not spare a live file that exists. It replaces the text
    // but keeps the file's permissions, which is why they are narrowed just before.
    w->setconfig();
    QCOMPARE(QString::fromUtf8(readAll(root->file("/apps/db/conf/my.cnf"), "<missing>")), "datadir=" + root->path() + "/data\n");
    QCOMPARE(modeOf(root->file("/apps/db/conf/my.cnf")), QFile::ReadOwner | QFile::WriteOwner);

    // A live file deleted by hand comes back with its "config_paths" files filled again.
    QFile::remove(root->file("/apps/web/conf/web.conf"));
    // Start-up has already used up the placeholder in this file, so it needs a new one to show
    // that a second fill takes place.
    root->write("/apps/web/conf/extra.conf", "extra {$php}\n");
    // Despite its name the call does more than look: it makes the missing live file and fills the
    // files in "config_paths".
    w->isConfMissing();
    QCOMPARE(QString::fromUtf8(readAll(root->file("/apps/web/conf/web.conf"), "<missing>")), filled(kTemplate));
    QCOMPARE(readAll(root->file("/apps/web/conf/extra.conf"), "<missing>"), QByteArray("extra php7\n"));
}

void ConfigTest::bytesOutsidePlaceholdersAreKept()
{
    writeFixture();
    // 0xe9 and 0xff are not valid UTF-8 here. Passing the text through a QString decoded as UTF-8
    // would turn each into a replacement character, so the bytes survive only if the file is
    // handled as bytes.
    const QByteArray latin1 = "# caf\xe9 \xff\nroot={$path}\n";
    const QByteArray filledLatin1 = "# caf\xe9 \xff\nroot=" + root->path().toUtf8() + "\n";
    // Seeded from the package, applied at start-up, filled in place: the same bytes.
    QFile::remove(root->file("/apps/web/kestu/web.conf"));
    root->write("/packages/web/web.conf", latin1);
    root->write("/apps/web/conf/extra.conf", "extra \xe9{$php_dir}\xe9\n");
    QVERIFY(Kestu::checkConf("web"));
    QCOMPARE(readAll(root->file("/apps/web/kestu/web.conf"), "<missing>"), latin1);
    QScopedPointer<Kestu> w(makeWindow());
    QCOMPARE(readAll(root->file("/apps/web/conf/web.conf"), "<missing>"), filledLatin1);
    QCOMPARE(readAll(root->file("/apps/web/conf/extra.conf"), "<missing>"), QByteArray("extra \xe9php74\xe9\n"));

    // An edit through the watcher, and a restore from the original copy.
    nextSecond();
    saveInPlace(root->file("/apps/web/kestu/web.conf"), "\xc3(\xa0{$user}\n");
    QTRY_COMPARE(readAll(root->file("/apps/web/conf/web.conf"), "<missing>"), QByteArray("\xc3(\xa0\"tester\"\n"));
    // Written straight to the app folder, without checkConf(), so the restore below has Latin-1
    // text as its source.
    root->write("/apps/web/kestu/web.conf.original", latin1);
    nextSecond();
    // One answer for the warning and one for the success message. Both are queued beforehand
    // because the call does not return until its boxes are answered.
    boxes->queue("OK");
    boxes->queue("OK");
    w->restoreDefaultConfiguration(0);
    QCOMPARE(readAll(root->file("/apps/web/kestu/web.conf"), "<missing>"), latin1);
    QTRY_COMPARE(readAll(root->file("/apps/web/conf/web.conf"), "<missing>"), filledLatin1);
}

void ConfigTest::unsafeDefaultPhpNameFillsNothing()
{
    writeFixture();
    // A registry name that would add a line to the web server's configuration.
    const QString evil = "php74\"\nLoadModule evil_module /tmp/evil.so\n#";
    root->writeRegistry({{"1", app("1", "web", "service", "webserver", "2.4.57", "1", "Web Server")},
                         {"3", app("3", evil, "app", "php", "7.4.33", "1", "PHP 7.4")}});
    root->write("/apps/web/kestu/web.conf", "LoadModule php_module \"{$path}/apps/{$php_dir}/libphp.so\"\nmod={$php_mod}{$php}\n");
    QScopedPointer<Kestu> w(makeWindow());
    w->setconfig();
    const QByteArray live = readAll(root->file("/apps/web/conf/web.conf"), "<missing>");
    // All three PHP placeholders become empty, which leaves "apps//libphp.so" and a bare "mod=".
    // The root path is filled as usual, so one refused name does not stop the whole file from
    // being written.
    QCOMPARE(live, "LoadModule php_module \"" + root->path().toUtf8() + "/apps//libphp.so\"\nmod=\n");
    QVERIFY(!live.contains("evil"));
    QVERIFY2(log().contains("Refused the default PHP name"), qPrintable(log()));
}

void ConfigTest::watcherAppliesEveryKindOfSave()
{
    writeFixture();
    QScopedPointer<Kestu> w(makeWindow());
    const QString copy = root->file("/apps/web/kestu/web.conf");
    const QString live = root->file("/apps/web/conf/web.conf");
    const QString line = "Web Server Configuration changed";
    // Start-up has just made the live file, so its mode can only be set after makeWindow(). Later
    // saves have to keep it.
    QFile::setPermissions(live, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);

    // Each save below gets a second of its own, because two saves within one second share a log
    // line and the counts would come out short.
    nextSecond();
    saveInPlace(copy, "in place {$path}\n");
    // The watcher's notice arrives through the event loop. QTRY_COMPARE runs the loop while it
    // waits, where a plain QCOMPARE would still read the old text.
    QTRY_COMPARE(QString::fromUtf8(readAll(live, "<missing>")), "in place " + root->path() + "\n");
    QTRY_COMPARE(countOf(log(), line), 1);
    QCOMPARE(modeOf(live), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    QCOMPARE(readAll(copy, "<missing>"), QByteArray("in place {$path}\n"));  // the default copy keeps its placeholders

    nextSecond();
    // The watch is tied to the file that has just been replaced, so the panel has to add the path
    // again or it would miss the next save.
    saveByRename(copy, "renamed {$php_dir}\n");
    QTRY_COMPARE(readAll(live, "<missing>"), QByteArray("renamed php74\n"));
    QTRY_COMPARE(countOf(log(), line), 2);

    // The file that replaced the old one is watched too.
    nextSecond();
    saveInPlace(copy, "after rename {$user}\n");
    QTRY_COMPARE(readAll(live, "<missing>"), QByteArray("after rename \"tester\"\n"));
    QTRY_COMPARE(countOf(log(), line), 3);
    QVERIFY(Kestu::wtch4->files().contains(copy));

    // A copy named by an absolute "conf" entry reaches its app as well.
    nextSecond();
    // The changed path has to be matched to its app, and this "conf" entry is already absolute.
    // Putting the root in front of it would match nothing.
    saveInPlace(root->file("/apps/db/kestu/my.cnf"), "port={$php_mod}\n");
    QTRY_COMPARE(readAll(root->file("/apps/db/conf/my.cnf"), "<missing>"), QByteArray("port=php7\n"));
    QTRY_COMPARE(countOf(log(), "Data Base Configuration changed"), 1);

    // A deleted default copy: logged, the live file stays, the copy is no longer watched.
    nextSecond();
    QFile::remove(copy);
    // A deletion counts as a change for the log, hence 4, though there is no text to apply.
    QTRY_COMPARE(countOf(log(), line), 4);
    QCOMPARE(readAll(live, "<missing>"), QByteArray("after rename \"tester\"\n"));
    QTRY_VERIFY(!Kestu::wtch4->files().contains(copy));

    // An emptied watcher applies nothing.
    testsupport::waitfor::PathChanges saved({copy, root->file("/apps/db/kestu/my.cnf")});
    saveInPlace(copy, "while stopped\n");
    // One save comes before stop() and one after it, and neither may reach a live file.
    Kestu::stop();
    saveInPlace(root->file("/apps/db/kestu/my.cnf"), "while stopped\n");
    QVERIFY(saved.wait());
    QCOMPARE(readAll(root->file("/apps/db/conf/my.cnf"), "<missing>"), QByteArray("port=php7\n"));
    QCOMPARE(readAll(live, "<missing>"), QByteArray("after rename \"tester\"\n"));
}

void ConfigTest::watcherFollowsMoveAwaySavesAndRestores()
{
    writeFixture();
    QScopedPointer<Kestu> w(makeWindow());
    const QString copy = root->file("/apps/web/kestu/web.conf");
    const QString live = root->file("/apps/web/conf/web.conf");
    const QString line = "Web Server Configuration changed";
    // A failed check in here leaves only the lambda. The comparisons after each call would then
    // catch the missing move.
    const auto moveAway = [&](const QString &backup) {
        QCOMPARE(std::rename(QFile::encodeName(copy).constData(), QFile::encodeName(backup).constData()), 0);
    };

    // Backup by rename: the old file moves away and the new one is written a moment later,
    // after the watcher has seen the old one go.
    testsupport::waitfor::PathChanges gone({copy});
    moveAway(copy + "~");
    // Waits until the removal has been noticed, so the new file appears in a later turn of the
    // event loop. That is the hard case: the path has to be followed although it did not exist for
    // a while.
    QVERIFY(gone.wait());
    saveInPlace(copy, "first {$path}\n");
    QTRY_COMPARE(QString::fromUtf8(readAll(live, "<missing>")), "first " + root->path() + "\n");
    QTRY_VERIFY(Kestu::wtch4->files().contains(copy));

    // Every later save is applied too, whichever way it is made.
    saveInPlace(copy, "second\n");
    QTRY_COMPARE(readAll(live, "<missing>"), QByteArray("second\n"));
    // This time nothing waits between the move and the new file, so the panel learns of both
    // together.
    moveAway(copy + ".bak");
    saveInPlace(copy, "third {$php_dir}\n");
    // The backup is the file that was watched before the move. Its deletion must not be taken for
    // the loss of the new file at the old path.
    QFile::remove(copy + ".bak");
    QTRY_COMPARE(readAll(live, "<missing>"), QByteArray("third php74\n"));
    QTRY_VERIFY(Kestu::wtch4->files().contains(copy));

    // Deleted, then restored: followed again from the restore on.
    testsupport::waitfor::PathChanges removed({copy});
    QFile::remove(copy);
    QVERIFY(removed.wait());
    QCOMPARE(readAll(live, "<missing>"), QByteArray("third php74\n"));
    // A plain check is enough because removed.wait() has already let the event loop run.
    QVERIFY(!Kestu::wtch4->files().contains(copy));
    // The file is created from nothing at a path that is no longer in the watcher's file list, so
    // the panel has to notice its return by other means. The save after it shows that the file is
    // followed again.
    root->write("/apps/web/kestu/web.conf", "restored {$user}\n");
    QTRY_COMPARE(readAll(live, "<missing>"), QByteArray("restored \"tester\"\n"));
    saveInPlace(copy, "after restore\n");
    QTRY_COMPARE(readAll(live, "<missing>"), QByteArray("after restore\n"));
    QVERIFY2(log().contains(line), qPrintable(log()));
}

void ConfigTest::sameSecondSavesLogOnce()
{
    writeFixture();
    QScopedPointer<Kestu> w(makeWindow());
    const QString copy = root->file("/apps/web/kestu/web.conf");
    const QString live = root->file("/apps/web/conf/web.conf");
    // Starts early in a second, which leaves the most room for both saves to fall within it.
    nextSecond();
    saveInPlace(copy, "first\n");
    QTRY_COMPARE(readAll(live, "<missing>"), QByteArray("first\n"));
    // The test makes sense only when both saves share one modification time in seconds. If the
    // clock has left the second of the first save, the test is skipped, as two log lines would
    // then be right.
    if (QFileInfo(copy).lastModified().toSecsSinceEpoch() != QDateTime::currentSecsSinceEpoch())
        QSKIP("the clock moved on between the saves");
    testsupport::waitfor::PathChanges second({copy});
    saveInPlace(copy, "second\n");
    // The text is applied although the modification time has not changed in seconds. Only the log
    // line depends on that time.
    QTRY_COMPARE(readAll(live, "<missing>"), QByteArray("second\n"));
    QVERIFY(second.wait());  // every notice of the save has come
    QCOMPARE(countOf(log(), "Web Server Configuration changed"), 1);
}

void ConfigTest::restoreFromOriginal()
{
    writeFixture();
    QScopedPointer<Kestu> w(makeWindow());
    const QString copy = root->file("/apps/web/kestu/web.conf");
    const QString live = root->file("/apps/web/conf/web.conf");
    // Taken after start-up, so it shows the copy as it was just before the cancelled restore.
    const QByteArray before = readAll(copy, "<missing>");

    boxes->queue("Cancel");
    w->restoreDefaultConfiguration(0);
    QCOMPARE(boxes->seen.size(), 1);
    QCOMPARE(boxes->seen[0].title, QString("Warning"));
    QCOMPARE(boxes->seen[0].text, QString("Do you want to restore default configuration?"));
    testsupport::waitfor::readyEvents();  // a write would have been made at once, and its notice is ready
    QCOMPARE(readAll(copy, "<missing>"), before);
    QVERIFY(!log().contains("Configuration changed"));

    QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner);
    // Gives the restored copy a modification time of its own. Without that the change might fall
    // in a second already noted and the log line below would not appear.
    nextSecond();
    boxes->queue("OK");
    boxes->queue("OK");
    w->restoreDefaultConfiguration(0);
    // One box from the cancelled run, then the warning and the success message of this one.
    QCOMPARE(boxes->seen.size(), 3);
    QCOMPARE(boxes->seen[2].title, QString());
    QCOMPARE(boxes->seen[2].text, QString("Default configuration is restore"));
    QCOMPARE(readAll(copy, "<missing>"), QByteArray("original {$path}\n"));
    QCOMPARE(modeOf(copy), QFile::ReadOwner | QFile::WriteOwner);
    // The restore writes the default copy. The live file follows once the event loop runs, with
    // placeholders filled and one log line, as after any other save.
    QTRY_COMPARE(QString::fromUtf8(readAll(live, "<missing>")), "original " + root->path() + "\n");
    QTRY_COMPARE(countOf(log(), "Web Server Configuration changed"), 1);
}

void ConfigTest::restoreFailureIsReported()
{
    writeFixture();
    // Longer than the 64-byte cap used below, so copying it is bound to fail. checkConf() brings
    // it into the app folder and leaves the default copy as it was.
    root->write("/packages/web/web.conf.original", QByteArray(4096, 'o'));
    QVERIFY(Kestu::checkConf("web"));
    QScopedPointer<Kestu> w(makeWindow());
    const QString copy = root->file("/apps/web/kestu/web.conf");
    // Only the warning gets an answer, because a failed restore must not go on to a success
    // message.
    boxes->queue("OK");
    {
        FileSizeCap cap(64);
        w->restoreDefaultConfiguration(0);
    }
    QCOMPARE(boxes->seen.size(), 1);  // the warning only: no success message
    // The failed write leaves the old default copy complete, neither emptied nor cut off at 64
    // bytes.
    QCOMPARE(readAll(copy, "<missing>"), kTemplate);
    QVERIFY2(log().contains("Could not write " + copy), qPrintable(log()));

    // An original copy that cannot be read: reported, nothing written.
    QFile::remove(root->file("/apps/web/kestu/web.conf.original"));
    boxes->queue("OK");
    w->restoreDefaultConfiguration(0);
    QCOMPARE(boxes->seen.size(), 2);
    QCOMPARE(readAll(copy, "<missing>"), kTemplate);
    QVERIFY2(log().contains("Could not read " + root->file("/apps/web/kestu/web.conf.original")), qPrintable(log()));

    // A live file that cannot be written keeps its old text.
    const QString live = root->file("/apps/web/conf/web.conf");
    const QByteArray old = readAll(live, "<missing>");
    // The panel is watching this copy. The test does not go back to the event loop between this
    // save and the comparison below, since the watcher could then apply the new text without the
    // cap.
    root->write("/apps/web/kestu/web.conf", QByteArray(4096, 'n'));
    {
        FileSizeCap cap(64);
        w->setconfig();
    }
    QCOMPARE(readAll(live, "<missing>"), old);
    QVERIFY2(log().contains("Could not write " + live), qPrintable(log()));
}

void ConfigTest::descriptorPathsLeavingTheRootAreRefused()
{
    QTemporaryDir outside;
    // With the root at /tmp/a and the other folder at /tmp/b this is "../b". Put behind the root
    // it gives /tmp/a/../b, which really leads to the folder outside, so a missing check would
    // leave visible traces there.
    const QString rel = QDir(root->path()).relativeFilePath(outside.path());  // "../..."
    root->writeRegistry({{"1", app("1", "evil", "service", "webserver", "1.0", "1", "Evil")}});
    // The "restore" paths stay inside the root, so there is a default copy to apply. "path_conf",
    // "config_paths" and the second "conf" entry lead out, and each has to be refused on its own
    // with its own message.
    root->writeJson("/packages/evil/info.json",
                    QJsonObject{{"restore", QJsonObject{{"default", "/apps/evil/kestu/e.conf"},
                                                        {"original", "/apps/evil/kestu/e.conf.original"}}},
                                {"path_conf", "/" + rel + "/live.conf"},
                                {"dir_path", "/apps/evil/conf"},
                                {"dir_file", "e.conf"},
                                {"config_paths", QJsonArray{"/" + rel + "/filled.conf"}},
                                {"conf", QJsonArray{"apps/evil/kestu/e.conf", rel + "/other.conf"}}});
    root->write("/apps/evil/kestu/e.conf", "{$path}\n");
    QFile target(outside.path() + "/filled.conf");
    QVERIFY(target.open(QIODevice::WriteOnly));
    // The placeholder shows whether the file was touched, as a fill would replace it with the root
    // path.
    target.write("{$path}");
    target.close();

    QScopedPointer<Kestu> w(makeWindow());
    // After start-up, the rebuild and the direct call to fill the "config_paths" files are run
    // too, so each way to these paths has to apply the checks.
    w->setconfig();
    w->changeConfPath("evil");
    QVERIFY(!QFileInfo::exists(outside.path() + "/live.conf"));
    QCOMPARE(readAll(outside.path() + "/filled.conf", "<missing>"), QByteArray("{$path}"));
    QVERIFY2(log().contains("Refused the \"path_conf\" path"), qPrintable(log()));
    QVERIFY2(log().contains("Refused the \"config_paths\" path"), qPrintable(log()));
    QVERIFY2(log().contains("Refused the \"conf\" path"), qPrintable(log()));

    // A "dir_file" that is not a plain name: nothing is deleted or written.
    root->writeJson("/packages/evil/info.json",
                    QJsonObject{{"restore", QJsonObject{{"default", "/apps/evil/kestu/e.conf"}}},
                                {"path_conf", "/apps/evil/conf/e.conf"},
                                {"dir_path", "/apps/evil/conf"},
                                {"dir_file", "../../../" + rel + "/filled.conf"}});
    w->setconfig();
    QVERIFY(QFileInfo::exists(outside.path() + "/filled.conf"));
    // The refusal stops the whole step: even the live file with an acceptable path is not written.
    QVERIFY(!QFileInfo::exists(root->file("/apps/evil/conf/e.conf")));
    QVERIFY2(log().contains("Refused the \"dir_path\"/\"dir_file\" path"), qPrintable(log()));
}

void ConfigTest::linksInsideTheRootDoNotCarryWritesOut()
{
    // The paths read as inside the root, but a link on the way leads out: the restore step
    // neither deletes nor writes there.
    QTemporaryDir outside;
    QFile victim(outside.filePath("e.conf"));
    QVERIFY(victim.open(QIODevice::WriteOnly));
    victim.write("outside");
    victim.close();
    root->writeRegistry({{"1", app("1", "evil", "service", "webserver", "1.0", "1", "Evil")}});
    // The live file's own folder is a real one, so in this first part only the path to be deleted
    // runs through the link.
    QDir().mkpath(root->file("/apps/evil/live"));
    // No ".." appears in /apps/evil/conf/e.conf, so a check of the text alone would pass it. The
    // link has to be resolved to see where the path ends.
    QVERIFY(QFile::link(outside.path(), root->file("/apps/evil/conf")));
    root->writeJson("/packages/evil/info.json",
                    QJsonObject{{"restore", QJsonObject{{"default", "/apps/evil/kestu/e.conf"}}},
                                {"path_conf", "/apps/evil/live/e.conf"},
                                {"dir_path", "/apps/evil/conf"},
                                {"dir_file", "e.conf"}});
    root->write("/apps/evil/kestu/e.conf", "{$path}\n");
    QScopedPointer<Kestu> w(makeWindow());
    w->setconfig();
    QCOMPARE(readAll(outside.filePath("e.conf"), "<missing>"), QByteArray("outside"));  // not deleted
    QVERIFY2(log().contains("Refused to delete " + root->file("/apps/evil/conf/e.conf")), qPrintable(log()));

    // The live file itself behind the link: not written.
    QVERIFY(QFile::remove(outside.filePath("e.conf")));
    root->writeJson("/packages/evil/info.json",
                    QJsonObject{{"restore", QJsonObject{{"default", "/apps/evil/kestu/e.conf"}}},
                                {"path_conf", "/apps/evil/conf/e.conf"},
                                {"dir_path", "/apps/evil/conf"},
                                {"dir_file", "e.conf"}});
    w->setconfig();
    QVERIFY(!QFileInfo::exists(outside.filePath("e.conf")));
    QVERIFY2(log().contains("Refused to write " + root->file("/apps/evil/conf/e.conf")), qPrintable(log()));
}

void ConfigTest::oneWatcherAtATime()
{
    // The watcher is a static pointer that may still hold an object from an earlier test. It is
    // deleted and cleared so that stop() really meets the null case.
    delete Kestu::wtch4;
    Kestu::wtch4 = nullptr;
    Kestu::stop();  // before any arming: nothing to do
    QVERIFY(!Kestu::wtch4);

    writeFixture();
    QScopedPointer<Kestu> w(makeWindow());
    // A QPointer turns null when its object is deleted, which lets the test see the old watcher go
    // without touching freed memory.
    QPointer<QFileSystemWatcher> first = Kestu::wtch4;
    QVERIFY(first);
    // One default copy for web and one for db. The live files are not in the list.
    QCOMPARE(first->files().size(), 2);
    w->start();
    // The old watcher still exists at this point, so the new one cannot have been given the same
    // address.
    QVERIFY(Kestu::wtch4 != first);
    QTRY_VERIFY(!first);  // the replaced watcher is gone once control is back in the loop
    QCOMPARE(Kestu::wtch4->files().size(), 2);
    // An app name that is not known gives an empty time instead of an error.
    QCOMPARE(w->modtime("anything"), QString());
}

// ---- the demo stack ----

void ConfigTest::demoWebServerConfiguration()
{
    if (!QFileInfo::exists("/usr/sbin/apache2") || !QFileInfo::exists("/usr/sbin/mariadbd"))
        QSKIP("the demo stack's servers are not installed (scripts/setup installs them)");
    QTemporaryDir dir;
    QProcess layout;
    layout.setProcessChannelMode(QProcess::MergedChannels);
    // The source folder is a string literal set at build time and is joined to the rest by the
    // compiler, so the script is found from any working directory.
    layout.start("bash", {QStringLiteral(KESTU_SOURCE_DIR "/scripts/demo-root"), dir.path()});
    QVERIFY(layout.waitForFinished(120000));
    QVERIFY2(layout.exitCode() == 0, layout.readAll().constData());
    // Resolves links in the temporary path, so the paths compared below match those in the
    // generated files character for character.
    const QString demo = QFileInfo(dir.path()).canonicalFilePath();
    const QString live = demo + "/apps/apache/conf/httpd.conf";
    QVERIFY(!QFileInfo::exists(live));  // the panel makes it
    QVERIFY(readAll(demo + "/apps/apache/kestu/httpd.conf", "<missing>").contains("{$php_dir}"));

    // The install root is one setting for the whole process. It has to point at the demo before
    // the window is made, and the last line of this test puts the fixture's root back.
    kestu::setInstallRoot(demo);
    // Opening for writing is enough to create the empty file. The temporary QFile closes it at the
    // end of the statement.
    QFile(PATH + "/kestu/data/psd").open(QIODevice::WriteOnly);
    Kestu::te = nullptr;
    {
        // The window lives on the stack of this block, so it is gone before the install root
        // changes back.
        Kestu w;
        testsupport::startUp(w);
        const QString text = QString::fromUtf8(readAll(live, "<missing>"));
        // No placeholder may be left over, so a template that used an unknown name would be caught
        // here.
        QVERIFY2(!text.contains("{$"), qPrintable(text));
        QVERIFY(text.contains("ServerRoot \"" + demo + "/apps/apache\""));
        QVERIFY(text.contains("PHPIniDir \"" + demo + "/apps/php82/etc\""));
        // The web server answers this machine only.
        QStringList listens;
        // MultilineOption lets ^ match at the start of each line, and a line that begins with # is
        // not matched. The first group takes the address and port.
        QRegularExpressionMatchIterator it =
            QRegularExpression("^\\s*Listen\\s+(\\S+)", QRegularExpression::MultilineOption).globalMatch(text);
        while (it.hasNext())
            listens << it.next().captured(1);
        // The whole list is compared, so an additional Listen line would fail the test as well as
        // a different address.
        QCOMPARE(listens, QStringList{"127.0.0.1:8080"});
        QVERIFY(readAll(demo + "/apps/mysql/conf/my.cnf", "<missing>").contains(("datadir=\"" + demo + "/apps/mysql/data\"").toUtf8()));
        QProcess check;
        // setProcessEnvironment() replaces the environment as a whole, so it starts from a copy of
        // this process's own.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PHP_INI_SCAN_DIR", "");
        check.setProcessEnvironment(env);
        check.setProcessChannelMode(QProcess::MergedChannels);
        // With -t the server only checks the configuration and exits, so no port is opened. The
        // modules the file names have to load for the check to pass.
        check.start("/usr/sbin/apache2", {"-t", "-f", live});
        QVERIFY(check.waitForFinished(30000));
        // The output channels are merged so that the server's error text, which goes to standard
        // error, appears in the failure message.
        QVERIFY2(check.exitCode() == 0, check.readAll().constData());
    }
    kestu::setInstallRoot(root->path());
}

// Supplies main() and the application object, which has to exist before init() makes its
// QTextEdit. The moc include below is needed because the Q_OBJECT class is defined in a source
// file and not in a header.
QTEST_MAIN(ConfigTest)
#include "test_config.moc"
