// The login item: autostart entry text, matching by program path, the user's autostart
// folder, and the System Events scripts.
#include "services/loginitem.h"
#include "platform/platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace kestu::loginitem;

// Tests the login item on both sides: the desktop entry files, which are really written and read,
// and the System Events scripts, which are only compared as text. XDG_CONFIG_HOME points at a new
// temporary folder for each test, so adding and removing never touches the autostart folder of the
// person who runs the tests. Tests that need an existing entry place it with writeEntry and look
// at the result through entries.
class LoginItemTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void entryRoundTrips_data();
    void entryRoundTrips();
    void entryParsing_data();
    void entryParsing();
    void sameProgramRules_data();
    void sameProgramRules();
    void autostartFolderHonoursXdg();
    void addListRemove();
    void addingTwiceAddsNoSecond();
    void disabledOwnEntryIsReused();
    void othersEntriesAreKept();
    void addFailureIsReported();
    void systemEventsScripts();

private:
    QScopedPointer<QTemporaryDir> config;
    // Built here without the code under test, so that autostartFolder can be compared with it.
    QString autostart() const { return config->path() + "/autostart"; }
    // Sorted by name, so tests can compare whole lists. A folder that does not exist yet gives an
    // empty list.
    QStringList entries() const { return QDir(autostart()).entryList({"*.desktop"}, QDir::Files, QDir::Name); }
    // A failed QVERIFY in here records the failure but returns from this helper only; the calling
    // test goes on. The file is closed when f goes out of scope.
    void writeEntry(const QString &file, const QByteArray &text) const
    {
        QDir().mkpath(autostart());
        QFile f(autostart() + "/" + file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
};

void LoginItemTest::init()
{
    config.reset(new QTemporaryDir);
    qputenv("XDG_CONFIG_HOME", config->path().toLocal8Bit());
}

void LoginItemTest::cleanup()
{
    // Some tests point the variable elsewhere or unset it themselves; unsetting it here keeps that
    // from reaching the next test.
    qunsetenv("XDG_CONFIG_HOME");
    config.reset();
}

void LoginItemTest::entryRoundTrips_data()
{
    QTest::addColumn<QString>("program");
    QTest::newRow("plain") << "/opt/kestu/bin/kestu";
    QTest::newRow("spaces") << "/home/me/My Apps/kestu panel";
    QTest::newRow("shell characters") << "/tmp/a\"b$c`d;e|f&g'h(i)";
    QTest::newRow("backslash") << "/tmp/back\\slash\\";
    // A percent sign starts a field code in an Exec line, so a literal one has to be escaped when
    // written and restored when read, also where it is already doubled.
    QTest::newRow("percent, also doubled") << "/tmp/100%/%%u/%f";
    // Written out raw, this path would add a Hidden and a second Exec line to the entry.
    QTest::newRow("line break") << "/tmp/x\nHidden=true\nExec=/bin/evil";
    QTest::newRow("tab and return") << "/tmp/a\tb\rc";
    QTest::newRow("non-ASCII") << QString::fromUtf8("/home/jürgen/Überall/kestu");
}

void LoginItemTest::entryRoundTrips()
{
    QFETCH(QString, program);
    const QString text = desktopEntry(program);
    const DesktopEntry e = parseDesktopEntry(text);
    QCOMPARE(e.program, program);
    QVERIFY(e.enabled);
    // A line break in the path never becomes a key of its own.
    const QStringList lines = text.split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.first(), QString("[Desktop Entry]"));
    QCOMPARE(lines.filter(QRegularExpression("^Exec=")).size(), 1);
    QVERIFY(lines.filter(QRegularExpression("^Hidden")).isEmpty());
    // Every line after the group header must have the form key=value. A path that spilled onto a
    // line of its own would show up here even if it formed no known key.
    for (const QString &l : lines.mid(1))
        QVERIFY2(QRegularExpression("^[A-Za-z-]+=").match(l).hasMatch(), qPrintable(l));
}

void LoginItemTest::entryParsing_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("program");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("arguments and field codes")
        << "[Desktop Entry]\nType=Application\nExec=/usr/bin/foo --bar %U\n" << "/usr/bin/foo" << true;
    QTest::newRow("quoted with escapes")
        << "[Desktop Entry]\nExec=\"/opt/my \\\\\"app\\\\\"\" -x\n" << "/opt/my \"app\"" << true;
    // \s is the string rule's escape for a space, so /opt/a\sb becomes /opt/a b. The carriage
    // returns must not end up in the value.
    QTest::newRow("space escape, CRLF") << "[Desktop Entry]\r\nExec=\"/opt/a\\sb\" %f\r\n" << "/opt/a b" << true;
    QTest::newRow("hidden") << "[Desktop Entry]\nExec=/usr/bin/foo\nHidden=true\n" << "/usr/bin/foo" << false;
    QTest::newRow("switched off in the session")
        << "[Desktop Entry]\nExec=/usr/bin/foo\nX-GNOME-Autostart-enabled=false\n" << "/usr/bin/foo" << false;
    // The program is still read, but an entry of another type than Application does not count as
    // enabled.
    QTest::newRow("not an application") << "[Desktop Entry]\nType=Link\nExec=/usr/bin/foo\n" << "/usr/bin/foo" << false;
    // Only keys of the Desktop Entry group count, and an entry without a program is not enabled.
    QTest::newRow("Exec of another group")
        << "[Desktop Action new]\nExec=/usr/bin/other\n[Desktop Entry]\nName=x\n" << "" << false;
    QTest::newRow("comment and blank lines")
        << "# Exec=/bin/no\n\n[Desktop Entry]\n# Exec=/bin/no\nExec = /usr/bin/yes\n" << "/usr/bin/yes" << true;
    QTest::newRow("empty") << "" << "" << false;
}

void LoginItemTest::entryParsing()
{
    QFETCH(QString, text);
    QFETCH(QString, program);
    QFETCH(bool, enabled);
    const DesktopEntry e = parseDesktopEntry(text);
    QCOMPARE(e.program, program);
    QCOMPARE(e.enabled, enabled);
}

void LoginItemTest::sameProgramRules_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("same");
    const QString self = QCoreApplication::applicationFilePath();
    const QString dir = QFileInfo(self).absolutePath();
    QTest::newRow("itself") << self << self << true;
    // Goes up from the program's folder and back into it by name, so both sides name one existing
    // file in different spellings.
    QTest::newRow("dot-dot form") << self << dir + "/../" + QFileInfo(dir).fileName() + "/" + QFileInfo(self).fileName()
                                  << true;
    // Neither file exists, so nothing can be resolved on disk and only tidying the text makes the
    // two equal.
    QTest::newRow("missing, cleaned") << "/no/such//kestu" << "/no/such/./kestu" << true;
    QTest::newRow("another program") << self << "/usr/bin/kestu" << false;
    // A name without a folder matches nothing, not even itself, because it does not say which file
    // is meant.
    QTest::newRow("bare name") << "kestu" << "kestu" << false;
    QTest::newRow("name only contains ours") << self + "-old" << self << false;
    QTest::newRow("empty") << "" << self << false;
}

void LoginItemTest::sameProgramRules()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, same);
    QCOMPARE(sameProgram(a, b), same);
}

void LoginItemTest::autostartFolderHonoursXdg()
{
    QCOMPARE(autostartFolder(), autostart());
    // A relative value is ignored as if the variable were unset, and the folder falls back to
    // .config in the home folder.
    qputenv("XDG_CONFIG_HOME", "relative/config");
    QCOMPARE(autostartFolder(), QDir::homePath() + "/.config/autostart");
    qunsetenv("XDG_CONFIG_HOME");
    QCOMPARE(autostartFolder(), QDir::homePath() + "/.config/autostart");
}

void LoginItemTest::addListRemove()
{
    QCOMPARE(ownProgram(), QCoreApplication::applicationFilePath());
    QVERIFY(!isPresent());
    QString error;
    QVERIFY2(add(&error), qPrintable(error));
    QCOMPARE(entries(), QStringList{"kestu.desktop"});
    QVERIFY(isPresent());
    QCOMPARE(items(), QStringList{ownProgram()});
    QVERIFY(remove(&error));
    QVERIFY(entries().isEmpty());
    QVERIFY(!isPresent());
    QVERIFY(remove(&error));  // nothing to remove is no failure
}

void LoginItemTest::addingTwiceAddsNoSecond()
{
    // Also when our entry has another file name than the one we would write.
    writeEntry("mine.desktop", desktopEntry(ownProgram()).toUtf8());
    // Both calls report success although neither writes a file: an enabled entry that starts this
    // program is already there.
    QVERIFY(add());
    QVERIFY(add());
    QCOMPARE(entries(), QStringList{"mine.desktop"});
    // The platform function must find the same entry and not write a second one either.
    QVERIFY(kestu::platform::addLoginItem(ownProgram()));
    QCOMPARE(entries(), QStringList{"mine.desktop"});
}

void LoginItemTest::disabledOwnEntryIsReused()
{
    // Appending Hidden=true switches the entry off, so isPresent is false although the file names
    // our program. add must bring this very file back instead of writing kestu.desktop beside it.
    writeEntry("old.desktop", (desktopEntry(ownProgram()) + "Hidden=true\n").toUtf8());
    QVERIFY(!isPresent());
    QVERIFY(add());
    QCOMPARE(entries(), QStringList{"old.desktop"});
    QVERIFY(isPresent());
}

void LoginItemTest::othersEntriesAreKept()
{
    const QByteArray other = "[Desktop Entry]\nType=Application\nExec=/usr/bin/other-kestu --tray\n";
    writeEntry("kestu.desktop", other);
    writeEntry("a-own.desktop", desktopEntry(ownProgram()).toUtf8());
    writeEntry("b-own-hidden.desktop", (desktopEntry(ownProgram()) + "Hidden=true\n").toUtf8());
    // Matches by program and not by file name: both of our entries go, the hidden one too, while
    // kestu.desktop stays because it starts another program.
    QVERIFY(remove());
    QCOMPARE(entries(), QStringList{"kestu.desktop"});
    QVERIFY(!isPresent());
    QVERIFY(add());
    // The usual file name is taken by the other program, so the new entry gets the next free one.
    // In the sorted list "-" comes before ".", which puts kestu-2.desktop first.
    QCOMPARE(entries(), (QStringList{"kestu-2.desktop", "kestu.desktop"}));
    QFile f(autostart() + "/kestu.desktop");
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), other);
    // Lists the other program's entry as well as ours.
    QCOMPARE(items().size(), 2);
}

void LoginItemTest::addFailureIsReported()
{
    // The configuration folder is a file: no autostart folder can be made in it.
    QFile blocker(config->path() + "/file");
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    qputenv("XDG_CONFIG_HOME", blocker.fileName().toLocal8Bit());
    QString error;
    QVERIFY(!add(&error));
    QVERIFY(!error.isEmpty());
    QVERIFY(!isPresent());
}

void LoginItemTest::systemEventsScripts()
{
    QCOMPARE(listScript(), QString("tell application \"System Events\"\nget path of every login item\nend tell"));
    QCOMPARE(addScript("/Applications/KESTU/Kestu.app"),
             QString("tell application \"System Events\"to make new login item with properties"
                     "{path:\"/Applications/KESTU/Kestu.app\", hidden:false} at end"));
    QCOMPARE(removeScript("/Applications/KESTU/Kestu.app"),
             QString("tell application \"System Events\"\n"
                     "delete (every login item where path is \"/Applications/KESTU/Kestu.app\")\nend tell"));
    // A root with a quote cannot end the string early.
    QCOMPARE(appleScriptString("/a\"b\\c"), QString("\"/a\\\"b\\\\c\""));
    // Both quotes come out escaped, so the whole text stays one string and no further command
    // begins.
    QVERIFY(addScript("/x\" & do shell script \"rm").contains("\\\" & do shell script \\\"rm"));
    QCOMPARE(parseListing("/Applications/A.app, /Applications/KESTU/Kestu.app\n"),
             (QStringList{"/Applications/A.app", "/Applications/KESTU/Kestu.app"}));
    QVERIFY(parseListing("\n").isEmpty());
    // A trailing slash in the listing does not matter, but the next check shows that the whole
    // path has to match, not just a part of the name.
    QVERIFY(listed(parseListing("/Applications/A.app, /Applications/KESTU/Kestu.app/\n"),
                   "/Applications/KESTU/Kestu.app"));
    QVERIFY(!listed(parseListing("/Applications/Kestu Helper.app\n"), "/Applications/KESTU/Kestu.app"));
}

// A core application is enough here: it supplies applicationFilePath, and no test opens a window.
QTEST_GUILESS_MAIN(LoginItemTest)
#include "test_loginitem.moc"
