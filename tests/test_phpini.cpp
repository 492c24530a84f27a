// The php.ini line rules of the extensions editor: which lines name an extension, and
// how enabling, disabling and the shown state treat them.
#include "config/phpini.h"

#include <QtTest>

namespace ini = kestu::phpini;

// Runs table-driven checks of the php.ini functions on byte arrays held in memory, so no file is
// read or written. Qt Test runs each private slot as a test; a slot whose name ends in _data runs
// first and fills the rows, and the slot of the same name without the ending then runs once for
// each row. Edits are checked twice: the changed text must equal the expected bytes, and isEnabled
// must read that text the way the edit meant it.
class PhpIniTest : public QObject
{
    Q_OBJECT
private slots:
    void classify_data();
    void classify();
    void enable_data();
    void enable();
    void disable_data();
    void disable();
    void writtenName_data();
    void writtenName();
    void shownEnabled_data();
    void shownEnabled();
};

void PhpIniTest::classify_data()
{
    // Column names and types have to agree with the QFETCH lines in classify(), which look the
    // columns up by name at run time. The same holds for the other pairs here.
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("zend");
    QTest::addColumn<int>("kind");
    // The kinds travel through the table as int, a type Qt's meta-type system already knows, so
    // the enum needs no registration.
    const int other = int(ini::LineKind::Other), active = int(ini::LineKind::Active),
              commented = int(ini::LineKind::Commented);
    QTest::newRow("active") << QByteArray("extension=ffi.so") << false << active;
    QTest::newRow("indented active") << QByteArray("  \textension=ffi.so  ") << false << active;
    QTest::newRow("commented") << QByteArray(";extension=ffi.so") << false << commented;
    QTest::newRow("indented commented") << QByteArray("\t;extension=ffi.so") << false << commented;
    // Taking one semicolon off would still leave a comment, so such a line is not something that
    // enabling could switch on.
    QTest::newRow("two semicolons") << QByteArray(";;extension=ffi.so") << false << other;
    // The name must match whole. This row has extra text after it and the next has extra text
    // before it, so neither a prefix nor a suffix test would do.
    QTest::newRow("longer name") << QByteArray(";extension=ffi.so.bak") << false << other;
    QTest::newRow("name inside another") << QByteArray("extension=xffi.so") << false << other;
    // The forms PHP reads as the same setting.
    QTest::newRow("trailing comment") << QByteArray("extension=ffi.so ; off") << false << active;
    QTest::newRow("comment without a blank") << QByteArray("extension=ffi.so;off") << false << active;
    // The test asks about ffi.so while the line says ffi: the ending may be missing in the line
    // and it still names the same extension.
    QTest::newRow("without .so") << QByteArray("extension=ffi") << false << active;
    QTest::newRow("blanks around =") << QByteArray("extension = ffi.so") << false << active;
    QTest::newRow("quoted") << QByteArray("extension = \"ffi\" ; c") << false << active;
    QTest::newRow("key in capitals") << QByteArray("Extension=ffi") << false << active;
    QTest::newRow("name-only commented") << QByteArray(";extension=ffi") << false << commented;
    QTest::newRow("commented with a blank") << QByteArray("; extension = ffi.so") << false << commented;
    QTest::newRow("zend without .so") << QByteArray("zend_extension = ffi") << true << active;
    // And the ones PHP does not.
    QTest::newRow("hash is no comment") << QByteArray("extension=ffi.so # c") << false << other;
    // With one .so taken off, ffi.so.so is ffi.so and not ffi, so it names another extension.
    QTest::newRow("suffix twice") << QByteArray("extension=ffi.so.so") << false << other;
    QTest::newRow("no =") << QByteArray("extension ffi.so") << false << other;
    QTest::newRow("words after the quotes") << QByteArray("extension=\"ffi\" x") << false << other;
    // A sentence that happens to contain the setting must stay Other. As Commented it could be
    // picked by enable(), which would turn prose into an active line.
    QTest::newRow("comment text") << QByteArray("; extension=ffi.so is needed") << false << other;
    // The zend flag decides which key is looked for: the same text zend_extension=ffi.so is Other
    // here with false and Active in the next row with true.
    QTest::newRow("zend line for a plain name") << QByteArray("zend_extension=ffi.so") << false << other;
    QTest::newRow("zend active") << QByteArray("zend_extension=ffi.so") << true << active;
    QTest::newRow("plain line for a zend name") << QByteArray(";extension=ffi.so") << true << other;
    // The key has to match whole as well, since extension_dir begins with extension.
    QTest::newRow("other setting") << QByteArray("extension_dir=ffi.so") << false << other;
}

void PhpIniTest::classify()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, zend);
    QFETCH(int, kind);
    QCOMPARE(int(ini::classify(line, "ffi.so", zend)), kind);
}

void PhpIniTest::enable_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<bool>("zend");
    QTest::addColumn<QByteArray>("after");
    // Just the first of two commented lines is opened; opening both would name the same extension
    // twice.
    QTest::newRow("uncomments only the first commented line")
        << QByteArray("a=1\n;extension=ffi.so\n;extension=ffi.so\n") << false
        << QByteArray("a=1\nextension=ffi.so\n;extension=ffi.so\n");
    // Only the semicolon goes. The two blanks before it and every CRLF stay, so the rest of the
    // file is unchanged byte for byte.
    QTest::newRow("keeps indentation and CRLF")
        << QByteArray("a=1\r\n  ;extension=ffi.so\r\nb=2\r\n") << false << QByteArray("a=1\r\n  extension=ffi.so\r\nb=2\r\n");
    // The active line comes second, so the whole text has to be searched before the first
    // commented line may be opened.
    QTest::newRow("active line already there: unchanged")
        << QByteArray(";extension=ffi.so\nextension=ffi.so\n") << false << QByteArray(";extension=ffi.so\nextension=ffi.so\n");
    QTest::newRow("appends one line") << QByteArray("a=1\n") << false << QByteArray("a=1\nextension=ffi.so\n");
    // The missing line end has to be added first, or the result would be the single line
    // a=1extension=ffi.so.
    QTest::newRow("appends after a last line without a line end")
        << QByteArray("a=1") << false << QByteArray("a=1\nextension=ffi.so\n");
    QTest::newRow("appends with the file's CRLF") << QByteArray("a=1\r\n") << false << QByteArray("a=1\r\nextension=ffi.so\r\n");
    // An empty text has no line end to copy, so the new line ends in a plain \n.
    QTest::newRow("empty file") << QByteArray() << false << QByteArray("extension=ffi.so\n");
    QTest::newRow("longer name that begins with it stays off")
        << QByteArray(";extension=ffi.so.old\n") << false << QByteArray(";extension=ffi.so.old\nextension=ffi.so\n");
    // The line keeps its own spelling: ffi is not rewritten to ffi.so, and nothing is appended.
    QTest::newRow("uncomments the name-only line") << QByteArray("a=1\n;extension=ffi\nb=2\n") << false
                                                   << QByteArray("a=1\nextension=ffi\nb=2\n");
    QTest::newRow("a spaced form with a comment is already on")
        << QByteArray("extension = ffi ; needed\n") << false << QByteArray("extension = ffi ; needed\n");
    // With zend set, the first line has the wrong key and stays commented although it names the
    // same file.
    QTest::newRow("zend form") << QByteArray(";extension=ffi.so\n;zend_extension=ffi.so\n") << true
                               << QByteArray(";extension=ffi.so\nzend_extension=ffi.so\n");
}

void PhpIniTest::enable()
{
    QFETCH(QByteArray, before);
    QFETCH(bool, zend);
    QFETCH(QByteArray, after);
    QCOMPARE(ini::enable(before, "ffi.so", zend), after);
    // Catches a row whose expected text would itself not count as switched on.
    QVERIFY(ini::isEnabled(after, "ffi.so", zend));
}

void PhpIniTest::disable_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    // Unlike enabling, this touches every active line, because a single one left would still load
    // the extension. The semicolon goes after the indentation, and each line keeps its own line
    // end, \n or \r\n.
    QTest::newRow("comments every active line")
        << QByteArray("extension=ffi.so\na=1\n  extension=ffi.so\r\n") << QByteArray(";extension=ffi.so\na=1\n  ;extension=ffi.so\r\n");
    // No line end is added to the last line.
    QTest::newRow("last line without a line end") << QByteArray("a=1\nextension=ffi.so") << QByteArray("a=1\n;extension=ffi.so");
    QTest::newRow("already off: unchanged") << QByteArray(";extension=ffi.so\n") << QByteArray(";extension=ffi.so\n");
    QTest::newRow("not mentioned: unchanged") << QByteArray("a=1\n") << QByteArray("a=1\n");
    QTest::newRow("other extensions stay") << QByteArray("extension=ffi.sox\nextension=calendar.so\n")
                                           << QByteArray("extension=ffi.sox\nextension=calendar.so\n");
    // Lines enable() would accept as already on must all be found here too, whatever their blanks,
    // quotes, capitals or missing ending.
    QTest::newRow("every form PHP reads") << QByteArray("extension=ffi\n  Extension = \"ffi.so\" ; again\n")
                                          << QByteArray(";extension=ffi\n  ;Extension = \"ffi.so\" ; again\n");
}

void PhpIniTest::disable()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QCOMPARE(ini::disable(before, "ffi.so", false), after);
    QVERIFY(!ini::isEnabled(after, "ffi.so", false));
}

void PhpIniTest::writtenName_data()
{
    // ext and zend are parallel lists: the entry at one position in ext is written as the entry at
    // the same position in zend.
    QTest::addColumn<QString>("listed");
    QTest::addColumn<QStringList>("ext");
    QTest::addColumn<QStringList>("zend");
    QTest::addColumn<QString>("written");
    QTest::addColumn<bool>("isZend");
    // ffi.so is not in ext, so it is written as listed, and as it is not in zend either it counts
    // as a plain extension.
    QTest::newRow("folder file") << "ffi.so" << QStringList{"opcache"} << QStringList{"opcache.so"} << "ffi.so" << false;
    QTest::newRow("ext entry maps to its partner") << "opcache" << QStringList{"xdebug", "opcache"}
                                                   << QStringList{"xdebug.so", "opcache.so"} << "opcache.so" << true;
    // One walk over the positions, carrying the changed value along: a becomes b at position 0,
    // and that b matches position 1 and becomes c.
    QTest::newRow("mapping goes on with the new value")
        << "a" << QStringList{"a", "b"} << QStringList{"b", "c"} << "c" << true;
    // xdebug is found at position 1, but zend has one entry only, so there is no partner to read
    // and the name stays.
    QTest::newRow("ext longer than zend_extension: name kept")
        << "xdebug" << QStringList{"opcache", "xdebug"} << QStringList{"opcache.so"} << "xdebug" << false;
}

void PhpIniTest::writtenName()
{
    QFETCH(QString, listed);
    QFETCH(QStringList, ext);
    QFETCH(QStringList, zend);
    QFETCH(QString, written);
    QFETCH(bool, isZend);
    QCOMPARE(ini::writtenName(listed, ext, zend), written);
    // The zend question is asked of the written name, not of the listed one, as it is the written
    // name that stands in the zend list.
    QCOMPARE(ini::isZend(written, zend), isZend);
}

void PhpIniTest::shownEnabled_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("listed");
    QTest::addColumn<bool>("ticked");
    QTest::newRow("active") << QByteArray("extension=ffi.so\n") << "ffi.so" << true;
    QTest::newRow("commented") << QByteArray(";extension=ffi.so\n") << "ffi.so" << false;
    QTest::newRow("active and commented: PHP loads it") << QByteArray(";extension=ffi.so\nextension=ffi.so\n") << "ffi.so" << true;
    QTest::newRow("only a longer name") << QByteArray("extension=ffi.so.old\n") << "ffi.so" << false;
    QTest::newRow("name inside a comment") << QByteArray("; see extension=ffi.so\n") << "ffi.so" << false;
    // The listed opcache is first turned into opcache.so, and as that is a zend name the
    // zend_extension line counts.
    QTest::newRow("zend partner") << QByteArray("zend_extension=opcache.so\n") << "opcache" << true;
    // The pattern handed over below is extension=*.so, which the listed name ffi does not fit. The
    // next row shows that it is the listed name that counts: there the line lacks .so too, but
    // ffi.so is listed and the box is ticked.
    QTest::newRow("not matching check_extension") << QByteArray("extension=ffi\n") << "ffi" << false;
    QTest::newRow("spaced, no suffix, comment") << QByteArray("extension = ffi ; c\n") << "ffi.so" << true;
}

void PhpIniTest::shownEnabled()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, listed);
    QFETCH(bool, ticked);
    QCOMPARE(ini::shownEnabled(text, listed, "extension=*.so", {"opcache"}, {"opcache.so"}), ticked);
}

QTEST_MAIN(PhpIniTest)
#include "test_phpini.moc"
