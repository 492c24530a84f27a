// The settings file and its accessors, and the catalogue stamp rule.
#include "common/settings.h"
#include "services/kesstart.h"
#include "testsupport.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSettings>
#include <QtTest>

namespace kestu {
// Declared by hand instead of through a header, so a change to the parameter types at the
// definition shows up here as a link error, not a compile error.
bool catalogueRefreshDue(const QString &stamp, const QDateTime &now);
}

// Every settings test makes its own TempRoot before the first accessor call, because the accessors
// resolve kestu.ini below that root. Two rules are pinned here: flags are plain text compared
// exactly, and reading, asking or removing never creates the file.
class SettingsTest : public QObject
{
    Q_OBJECT
private slots:
    void readBeforeFileExists();
    void everyKeyRoundTrips_data();
    void everyKeyRoundTrips();
    void flagsAreExactText();
    void malformedFileReadsEmpty();
    void windowAndOwnerShareTheFile();
    void containsAndRemove_data();
    void containsAndRemove();
    void refreshDue_data();
    void refreshDue();
};

void SettingsTest::readBeforeFileExists()
{
    testsupport::TempRoot root;
    QCOMPARE(kesstart::_readSettings("Close"), QString());
    QVERIFY(!QFileInfo::exists(root.file("/kestu/kestu.ini")));
    QCOMPARE(kesstart::_writeSettings("appsJson", "Mon Dec 21 10:00:00 2026"), QString());
    QVERIFY(QFileInfo::exists(root.file("/kestu/kestu.ini")));
    // Opened only after the write, so it shows what reached the disk. Finding appsJson alone also
    // proves that the earlier read of "Close" left no empty entry behind.
    QSettings raw(root.file("/kestu/kestu.ini"), QSettings::IniFormat);
    QCOMPARE(raw.allKeys(), QStringList{"appsJson"});
}

void SettingsTest::everyKeyRoundTrips_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    // Nine flags with two rows each give 18 rows; the second row's name gets " false" appended to
    // stay distinct.
    for (const char *flag : {"startup", "KEServices", "Python", "Update", "Ftp", "Editor", "Close", "RemPass",
                             "SavePass"}) {
        QTest::newRow(flag) << flag << "true";
        QTest::newRow(QByteArray(flag) + " false") << flag << "false";
    }
    QTest::newRow("Editor2") << "Editor2" << "/usr/bin/gedit";
    QTest::newRow("Browser with spaces") << "Browser" << "/opt/My Browser/bin/browser";
    QTest::newRow("full name key with spaces") << "Apache Web Server 2.4" << "true";
    QTest::newRow("appsJson") << "appsJson" << "Mon Dec 21 17:18:31 2026";
    // An empty and a null QString compare equal, so this row cannot tell a stored empty value from
    // an absent key. containsAndRemove() covers that difference.
    QTest::newRow("empty value") << "Editor2" << "";
}

void SettingsTest::everyKeyRoundTrips()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    testsupport::TempRoot root;
    // Written first, so that a later write which replaced the whole file instead of one key would
    // lose it and fail the check below.
    kesstart::_writeSettings("Other", "kept");
    kesstart::_writeSettings(key, value);
    QCOMPARE(kesstart::_readSettings(key), value);
    QCOMPARE(kesstart::_readSettings("Other"), QString("kept"));
    // Every key is top level: a plain INI reader sees it under [General].
    QSettings raw(root.file("/kestu/kestu.ini"), QSettings::IniFormat);
    QVERIFY(raw.childGroups().isEmpty());
}

void SettingsTest::flagsAreExactText()
{
    testsupport::TempRoot root;
    // Callers compare with the exact text "true", so neither "True" nor "1" counts as on when read
    // this way.
    kesstart::_writeSettings("Close", "True");
    QVERIFY(kesstart::_readSettings("Close") != "true");
    kesstart::_writeSettings("Close", "1");
    QVERIFY(kesstart::_readSettings("Close") != "true");
}

void SettingsTest::malformedFileReadsEmpty()
{
    testsupport::TempRoot root;
    // The explicit length is needed because the data starts with a NUL byte, where a plain C
    // string would end.
    root.write("/kestu/kestu.ini", QByteArray("\x00\x01garbage\n[[[", 12));
    QCOMPARE(kesstart::_readSettings("Close"), QString());
}

// The settings window's statics and the owner the code below the windows uses are one file.
void SettingsTest::windowAndOwnerShareTheFile()
{
    testsupport::TempRoot root;
    QCOMPARE(kesstart::settingsFilePath(), root.file("/kestu/kestu.ini"));
    QCOMPARE(kestu::settings::filePath(), kesstart::settingsFilePath());
    kestu::settings::write("Editor2", "/usr/bin/gedit");
    QCOMPARE(kesstart::_readSettings("Editor2"), QString("/usr/bin/gedit"));
    kesstart::_writeSettings("Browser", "/opt/My Browser/bin/browser");
    QCOMPARE(kestu::settings::read("Browser"), QString("/opt/My Browser/bin/browser"));
    // Removing through one accessor must be visible through the other and must leave the
    // neighbouring key alone.
    kesstart::_removeSettings("Editor2");
    QVERIFY(!kestu::settings::contains("Editor2"));
    QCOMPARE(kestu::settings::read("Browser"), QString("/opt/My Browser/bin/browser"));
}

// Columns: what the file holds before (key=value lines, empty for no file), the key asked for,
// whether the file holds it, and the file's text after removing it.
void SettingsTest::containsAndRemove_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("holds");
    QTest::addColumn<QByteArray>("after");
    QTest::newRow("no file") << QByteArray() << "Full cache" << false << QByteArray();
    // The extra blank lines are a marker: QSettings would normalise them if it rewrote the file,
    // so identical bytes mean that removing an absent key wrote nothing.
    QTest::newRow("another key, file untouched")
        << QByteArray("[General]\nOther=kept\n\n\n") << "Full cache" << false << QByteArray("[General]\nOther=kept\n\n\n");
    // A key with nothing after the equals sign still counts as held.
    QTest::newRow("the key with an empty value")
        << QByteArray("[General]\nEditor2=\nOther=kept\n") << "Editor2" << true << QByteArray("[General]\nOther=kept\n");
    // The space is stored as %20 in the file, while callers pass the plain name. Removing the last
    // key leaves an empty file, not a missing one.
    QTest::newRow("a full name with spaces")
        << QByteArray("[General]\nFull%20cache=true\n") << "Full cache" << true << QByteArray("");
}

void SettingsTest::containsAndRemove()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, key);
    QFETCH(bool, holds);
    QFETCH(QByteArray, after);
    testsupport::TempRoot root;
    if (!before.isEmpty())
        root.write("/kestu/kestu.ini", before);
    QCOMPARE(kestu::settings::contains(key), holds);
    kestu::settings::remove(key);
    QVERIFY(!kestu::settings::contains(key));
    QFile file(root.file("/kestu/kestu.ini"));
    if (before.isEmpty()) {
        QVERIFY(!file.exists());  // asking and removing make no file
        return;
    }
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), after);
}

void SettingsTest::refreshDue_data()
{
    // The age is now minus stamp, so negative ages are stamps in the future. A refresh is due
    // above 86400 seconds (24 * 3600) or below zero: 86400 is not due, 86401 and -1 are.
    QTest::addColumn<int>("ageSeconds");
    QTest::addColumn<bool>("due");
    QTest::newRow("fresh") << 10 << false;
    QTest::newRow("exactly a day") << 86400 << false;
    QTest::newRow("a day and a second") << 86401 << true;
    QTest::newRow("a week") << 7 * 86400 << true;
    QTest::newRow("a second in the future") << -1 << true;
    QTest::newRow("a year in the future") << -365 * 86400 << true;
}

void SettingsTest::refreshDue()
{
    QFETCH(int, ageSeconds);
    QFETCH(bool, due);
    // A fixed time keeps the rows independent of the clock. The text format holds whole seconds,
    // so an age of 86401 survives the trip through the stamp unchanged.
    const QDateTime now = QDateTime::fromString("Mon Dec 21 17:00:00 2026", Qt::TextDate);
    const QString stamp = now.addSecs(-ageSeconds).toString(Qt::TextDate);
    QCOMPARE(kestu::catalogueRefreshDue(stamp, now), due);
    QCOMPARE(kestu::catalogueRefreshDue("not a date", now), true);  // a damaged stamp never stops refreshes
    QCOMPARE(kestu::catalogueRefreshDue(QString(), now), true);
}

QTEST_MAIN(SettingsTest)
#include "test_settings.moc"
