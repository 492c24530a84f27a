// The PHP extensions editor: php.ini line rules, and the window driven against Debian's PHP.
#include "common/globals.h"
#include "config/extension.h"
#include "config/phpini.h"
#include "kestu.h"
#include "testsupport.h"
#include "files.h"

#include <QFileInfo>
#include <QListView>
#include <QProcess>
#include <QPushButton>
#include <QStandardItemModel>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QtTest>

using testsupport::readAll;

namespace ini = kestu::phpini;

static const char kPhp[] = "/usr/bin/php8.2";

// Debian's extension folder of php8.2, or empty when PHP is not installed.
static QString debianExtensionDir()
{
    if (!QFileInfo(kPhp).isExecutable())
        return {};
    QProcess p;
    p.start(kPhp, {"-n", "-r", "echo ini_get('extension_dir');"});
    p.waitForFinished();
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// The modules php8.2 loads with only this ini ("-n": no other ini scanned).
static QStringList phpModules(const QString &iniPath)
{
    QProcess p;
    p.start(kPhp, {"-n", "-c", iniPath, "-m"});
    p.waitForFinished();
    return QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

class ExtensionTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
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
    void editorSwitchesRealPhpExtensions();
    void editorReadsTheFormsPhpReads();
    void openingCreatesNothing();
    void lastClickOfARowWins();
    void clickBesideBoxWritesCurrentState();
    void refusedOrFailedSaveIsReported_data();
    void refusedOrFailedSaveIsReported();
    void unsafeFolderReadsNothing();
    void demoDescriptorWorks();

private:
    QScopedPointer<testsupport::TempRoot> root;
    QScopedPointer<testsupport::Boxes> boxes;

    QString iniFile() const { return root->file("/apps/php82/etc/php.ini"); }

    void writePackage(const QJsonObject &extra = {})
    {
        QJsonObject d{{"quorname", "php82"},
                      {"type", "app"},
                      {"extension_path", "/apps/php82/lib/php/extensions"},
                      {"conf_path", "/php82/etc/php.ini"},
                      {"dir", "/apps/php82/lib/php/extensions"},
                      {"check_extension", "extension=*.so"},
                      {"uncheck_extension", ";*extension=*.so"},
                      {"ext", QJsonArray{"opcache.so"}},
                      {"zend_extension", QJsonArray{"opcache.so"}}};
        for (auto it = extra.begin(); it != extra.end(); ++it)
            d[it.key()] = it.value();
        root->writeJson("/packages/php82/info.json", d);
    }

    // Extension files: links to Debian's modules, or empty files when none is given.
    void writeExtensionFiles(const QStringList &names, const QString &from = {})
    {
        const QString dir = root->file("/apps/php82/lib/php/extensions");
        QDir().mkpath(dir);
        for (const QString &n : names) {
            if (from.isEmpty())
                root->write("/apps/php82/lib/php/extensions/" + n, "");
            else
                QVERIFY(QFile::link(from + "/" + n, dir + "/" + n));
        }
    }

    static QStringList rows(extension *e)
    {
        QStringList out;
        auto *m = qobject_cast<QStandardItemModel *>(e->findChild<QListView *>("listView")->model());
        for (int r = 0; m && r < m->rowCount(); ++r)
            out << (m->item(r)->checkState() == Qt::Checked ? "[x] " : "[ ] ") + m->item(r)->text();
        return out;
    }

    // Clicks row `text` on its check box (toggling it) or beside it on the text.
    static void clickRow(extension *e, const QString &text, bool onBox = true)
    {
        auto *view = e->findChild<QListView *>("listView");
        auto *m = qobject_cast<QStandardItemModel *>(view->model());
        const QList<QStandardItem *> found = m->findItems(text);
        QVERIFY2(!found.isEmpty(), qPrintable(text));
        const QModelIndex index = found.first()->index();
        view->scrollTo(index);
        QStyleOptionViewItem option;
        option.initFrom(view);
        option.rect = view->visualRect(index);
        option.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
        option.text = text;
        option.checkState = found.first()->checkState();
        const QRect box = view->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, view);
        const QPoint at = onBox ? box.center() : QPoint(option.rect.right() - 5, option.rect.center().y());
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
    }

    static void apply(extension *e)
    {
        auto *button = e->findChild<QPushButton *>("pushButton");
        QVERIFY(button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
    }
};

void ExtensionTest::init()
{
    testsupport::useFastTimings();
    root.reset(new testsupport::TempRoot);
    boxes.reset(new testsupport::Boxes);
}

void ExtensionTest::cleanup()
{
    boxes.reset();
    root.reset();
}

void ExtensionTest::classify_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("zend");
    QTest::addColumn<int>("kind");
    const int other = int(ini::LineKind::Other), active = int(ini::LineKind::Active),
              commented = int(ini::LineKind::Commented);
    QTest::newRow("active") << QByteArray("extension=ffi.so") << false << active;
    QTest::newRow("indented active") << QByteArray("  \textension=ffi.so  ") << false << active;
    QTest::newRow("commented") << QByteArray(";extension=ffi.so") << false << commented;
    QTest::newRow("indented commented") << QByteArray("\t;extension=ffi.so") << false << commented;
    QTest::newRow("two semicolons") << QByteArray(";;extension=ffi.so") << false << other;
    QTest::newRow("longer name") << QByteArray(";extension=ffi.so.bak") << false << other;
    QTest::newRow("name inside another") << QByteArray("extension=xffi.so") << false << other;
    // The forms PHP reads as the same setting.
    QTest::newRow("trailing comment") << QByteArray("extension=ffi.so ; off") << false << active;
    QTest::newRow("comment without a blank") << QByteArray("extension=ffi.so;off") << false << active;
    QTest::newRow("without .so") << QByteArray("extension=ffi") << false << active;
    QTest::newRow("blanks around =") << QByteArray("extension = ffi.so") << false << active;
    QTest::newRow("quoted") << QByteArray("extension = \"ffi\" ; c") << false << active;
    QTest::newRow("key in capitals") << QByteArray("Extension=ffi") << false << active;
    QTest::newRow("name-only commented") << QByteArray(";extension=ffi") << false << commented;
    QTest::newRow("commented with a blank") << QByteArray("; extension = ffi.so") << false << commented;
    QTest::newRow("zend without .so") << QByteArray("zend_extension = ffi") << true << active;
    // And the ones PHP does not.
    QTest::newRow("hash is no comment") << QByteArray("extension=ffi.so # c") << false << other;
    QTest::newRow("suffix twice") << QByteArray("extension=ffi.so.so") << false << other;
    QTest::newRow("no =") << QByteArray("extension ffi.so") << false << other;
    QTest::newRow("words after the quotes") << QByteArray("extension=\"ffi\" x") << false << other;
    QTest::newRow("comment text") << QByteArray("; extension=ffi.so is needed") << false << other;
    QTest::newRow("zend line for a plain name") << QByteArray("zend_extension=ffi.so") << false << other;
    QTest::newRow("zend active") << QByteArray("zend_extension=ffi.so") << true << active;
    QTest::newRow("plain line for a zend name") << QByteArray(";extension=ffi.so") << true << other;
    QTest::newRow("other setting") << QByteArray("extension_dir=ffi.so") << false << other;
}

void ExtensionTest::classify()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, zend);
    QFETCH(int, kind);
    QCOMPARE(int(ini::classify(line, "ffi.so", zend)), kind);
}

void ExtensionTest::enable_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<bool>("zend");
    QTest::addColumn<QByteArray>("after");
    QTest::newRow("uncomments only the first commented line")
        << QByteArray("a=1\n;extension=ffi.so\n;extension=ffi.so\n") << false
        << QByteArray("a=1\nextension=ffi.so\n;extension=ffi.so\n");
    QTest::newRow("keeps indentation and CRLF")
        << QByteArray("a=1\r\n  ;extension=ffi.so\r\nb=2\r\n") << false << QByteArray("a=1\r\n  extension=ffi.so\r\nb=2\r\n");
    QTest::newRow("active line already there: unchanged")
        << QByteArray(";extension=ffi.so\nextension=ffi.so\n") << false << QByteArray(";extension=ffi.so\nextension=ffi.so\n");
    QTest::newRow("appends one line") << QByteArray("a=1\n") << false << QByteArray("a=1\nextension=ffi.so\n");
    QTest::newRow("appends after a last line without a line end")
        << QByteArray("a=1") << false << QByteArray("a=1\nextension=ffi.so\n");
    QTest::newRow("appends with the file's CRLF") << QByteArray("a=1\r\n") << false << QByteArray("a=1\r\nextension=ffi.so\r\n");
    QTest::newRow("empty file") << QByteArray() << false << QByteArray("extension=ffi.so\n");
    QTest::newRow("longer name that begins with it stays off")
        << QByteArray(";extension=ffi.so.old\n") << false << QByteArray(";extension=ffi.so.old\nextension=ffi.so\n");
    QTest::newRow("uncomments the name-only line") << QByteArray("a=1\n;extension=ffi\nb=2\n") << false
                                                   << QByteArray("a=1\nextension=ffi\nb=2\n");
    QTest::newRow("a spaced form with a comment is already on")
        << QByteArray("extension = ffi ; needed\n") << false << QByteArray("extension = ffi ; needed\n");
    QTest::newRow("zend form") << QByteArray(";extension=ffi.so\n;zend_extension=ffi.so\n") << true
                               << QByteArray(";extension=ffi.so\nzend_extension=ffi.so\n");
}

void ExtensionTest::enable()
{
    QFETCH(QByteArray, before);
    QFETCH(bool, zend);
    QFETCH(QByteArray, after);
    QCOMPARE(ini::enable(before, "ffi.so", zend), after);
    QVERIFY(ini::isEnabled(after, "ffi.so", zend));
}

void ExtensionTest::disable_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    QTest::newRow("comments every active line")
        << QByteArray("extension=ffi.so\na=1\n  extension=ffi.so\r\n") << QByteArray(";extension=ffi.so\na=1\n  ;extension=ffi.so\r\n");
    QTest::newRow("last line without a line end") << QByteArray("a=1\nextension=ffi.so") << QByteArray("a=1\n;extension=ffi.so");
    QTest::newRow("already off: unchanged") << QByteArray(";extension=ffi.so\n") << QByteArray(";extension=ffi.so\n");
    QTest::newRow("not mentioned: unchanged") << QByteArray("a=1\n") << QByteArray("a=1\n");
    QTest::newRow("other extensions stay") << QByteArray("extension=ffi.sox\nextension=calendar.so\n")
                                           << QByteArray("extension=ffi.sox\nextension=calendar.so\n");
    QTest::newRow("every form PHP reads") << QByteArray("extension=ffi\n  Extension = \"ffi.so\" ; again\n")
                                          << QByteArray(";extension=ffi\n  ;Extension = \"ffi.so\" ; again\n");
}

void ExtensionTest::disable()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QCOMPARE(ini::disable(before, "ffi.so", false), after);
    QVERIFY(!ini::isEnabled(after, "ffi.so", false));
}

void ExtensionTest::writtenName_data()
{
    QTest::addColumn<QString>("listed");
    QTest::addColumn<QStringList>("ext");
    QTest::addColumn<QStringList>("zend");
    QTest::addColumn<QString>("written");
    QTest::addColumn<bool>("isZend");
    QTest::newRow("folder file") << "ffi.so" << QStringList{"opcache"} << QStringList{"opcache.so"} << "ffi.so" << false;
    QTest::newRow("ext entry maps to its partner") << "opcache" << QStringList{"xdebug", "opcache"}
                                                   << QStringList{"xdebug.so", "opcache.so"} << "opcache.so" << true;
    QTest::newRow("mapping goes on with the new value")
        << "a" << QStringList{"a", "b"} << QStringList{"b", "c"} << "c" << true;
    QTest::newRow("ext longer than zend_extension: name kept")
        << "xdebug" << QStringList{"opcache", "xdebug"} << QStringList{"opcache.so"} << "xdebug" << false;
}

void ExtensionTest::writtenName()
{
    QFETCH(QString, listed);
    QFETCH(QStringList, ext);
    QFETCH(QStringList, zend);
    QFETCH(QString, written);
    QFETCH(bool, isZend);
    QCOMPARE(ini::writtenName(listed, ext, zend), written);
    QCOMPARE(ini::isZend(written, zend), isZend);
}

void ExtensionTest::shownEnabled_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("listed");
    QTest::addColumn<bool>("ticked");
    QTest::newRow("active") << QByteArray("extension=ffi.so\n") << "ffi.so" << true;
    QTest::newRow("commented") << QByteArray(";extension=ffi.so\n") << "ffi.so" << false;
    QTest::newRow("active and commented: PHP loads it") << QByteArray(";extension=ffi.so\nextension=ffi.so\n") << "ffi.so" << true;
    QTest::newRow("only a longer name") << QByteArray("extension=ffi.so.old\n") << "ffi.so" << false;
    QTest::newRow("name inside a comment") << QByteArray("; see extension=ffi.so\n") << "ffi.so" << false;
    QTest::newRow("zend partner") << QByteArray("zend_extension=opcache.so\n") << "opcache" << true;
    QTest::newRow("not matching check_extension") << QByteArray("extension=ffi\n") << "ffi" << false;
    QTest::newRow("spaced, no suffix, comment") << QByteArray("extension = ffi ; c\n") << "ffi.so" << true;
}

void ExtensionTest::shownEnabled()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, listed);
    QFETCH(bool, ticked);
    QCOMPARE(ini::shownEnabled(text, listed, "extension=*.so", {"opcache"}, {"opcache.so"}), ticked);
}

void ExtensionTest::editorSwitchesRealPhpExtensions()
{
    const QString debian = debianExtensionDir();
    if (debian.isEmpty())
        QSKIP("php8.2 is not installed (scripts/setup installs it)");
    for (const char *so : {"calendar.so", "ffi.so", "opcache.so"})
        if (!QFileInfo::exists(debian + "/" + so))
            QSKIP(qPrintable(QString("%1 is missing from %2").arg(so, debian)));

    writePackage();
    writeExtensionFiles({"ffi.so", "calendar.so"}, debian);
    const QByteArray original = "[PHP]\r\n; Kestu test\r\nextension_dir = \"" + debian.toUtf8()
                                + "\"\r\nextension=calendar.so\r\n;extension=ffi.so\r\nmemory_limit = 64M\r\n";
    root->write("/apps/php82/etc/php.ini", original);
    QFile(iniFile()).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    const QFile::Permissions permissions = QFileInfo(iniFile()).permissions();
    QStringList modules = phpModules(iniFile());
    QVERIFY(modules.contains("calendar"));
    QVERIFY(!modules.contains("FFI"));

    auto *e = new extension("php82");
    QScopedPointer<extension> guard(e);
    QVERIFY(e->isVisible());
    QCOMPARE(e->size(), QSize(195, 290));
    QCOMPARE(e->windowTitle(), QString("PHP Extensions"));
    QCOMPARE(rows(e), QStringList({"[x] calendar.so", "[ ] ffi.so", "[ ] opcache.so"}));
    QVERIFY(!e->findChild<QPushButton *>("pushButton")->isEnabled());

    clickRow(e, "calendar.so");
    clickRow(e, "ffi.so");
    clickRow(e, "opcache.so");
    QCOMPARE(rows(e), QStringList({"[ ] calendar.so", "[x] ffi.so", "[x] opcache.so"}));
    boxes->queue("No");
    apply(e);
    QCOMPARE(boxes->seen.size(), 1);
    QCOMPARE(boxes->seen[0].title, QString("Extension"));
    QCOMPARE(boxes->seen[0].text, QString("Configuration is saved, Do you want to close this window"));
    QVERIFY(e->isVisible());
    QVERIFY(!e->findChild<QPushButton *>("pushButton")->isEnabled());

    QCOMPARE(readAll(iniFile()), "[PHP]\r\n; Kestu test\r\nextension_dir = \"" + debian.toUtf8()
                                       + "\"\r\n;extension=calendar.so\r\nextension=ffi.so\r\nmemory_limit = 64M\r\n"
                                         "zend_extension=opcache.so\r\n");
    QCOMPARE(QFileInfo(iniFile()).permissions(), permissions);
    modules = phpModules(iniFile());
    QVERIFY2(!modules.contains("calendar"), qPrintable(modules.join(' ')));
    QVERIFY(modules.contains("FFI"));
    QVERIFY(modules.contains("Zend OPcache"));

    // And back again; Yes closes the editor.
    clickRow(e, "calendar.so");
    clickRow(e, "ffi.so");
    clickRow(e, "opcache.so");
    boxes->queue("Yes");
    apply(e);
    QVERIFY(!e->isVisible());
    guard.take();  // deletes itself on close
    modules = phpModules(iniFile());
    QVERIFY(modules.contains("calendar"));
    QVERIFY(!modules.contains("FFI"));
    QVERIFY(!modules.contains("Zend OPcache"));
    QCOMPARE(readAll(iniFile()), "[PHP]\r\n; Kestu test\r\nextension_dir = \"" + debian.toUtf8()
                                       + "\"\r\nextension=calendar.so\r\n;extension=ffi.so\r\nmemory_limit = 64M\r\n"
                                         ";zend_extension=opcache.so\r\n");
}

void ExtensionTest::editorReadsTheFormsPhpReads()
{
    const QString debian = debianExtensionDir();
    if (debian.isEmpty())
        QSKIP("php8.2 is not installed (scripts/setup installs it)");
    for (const char *so : {"ffi.so", "posix.so", "sockets.so"})
        if (!QFileInfo::exists(debian + "/" + so))
            QSKIP(qPrintable(QString("%1 is missing from %2").arg(so, debian)));

    writePackage();
    writeExtensionFiles({"ffi.so", "posix.so", "sockets.so"}, debian);
    const QByteArray head = "extension_dir = \"" + debian.toUtf8() + "\"\n";
    root->write("/apps/php82/etc/php.ini",
                head + "extension=sockets\nextension = posix.so ; process control\n;extension=ffi\n");
    QStringList modules = phpModules(iniFile());
    QVERIFY(modules.contains("sockets") && modules.contains("posix") && !modules.contains("FFI"));

    QScopedPointer<extension> e(new extension("php82"));
    QCOMPARE(rows(e.data()), QStringList({"[ ] ffi.so", "[x] posix.so", "[x] sockets.so", "[ ] opcache.so"}));

    // Ticking ffi uncomments Debian's name-only line rather than adding a second one.
    clickRow(e.data(), "ffi.so");
    boxes->queue("No");
    apply(e.data());
    QCOMPARE(boxes->seen.last().text, QString("Configuration is saved, Do you want to close this window"));
    QCOMPARE(readAll(iniFile()), head + "extension=sockets\nextension = posix.so ; process control\nextension=ffi\n");
    modules = phpModules(iniFile());
    QVERIFY2(modules.contains("FFI") && modules.contains("sockets") && modules.contains("posix"),
             qPrintable(modules.join(' ')));

    // Unticking and ticking again changes nothing, and says so.
    const QDateTime written = QFileInfo(iniFile()).lastModified();
    clickRow(e.data(), "posix.so");
    clickRow(e.data(), "posix.so");
    boxes->queue("No");
    apply(e.data());
    QCOMPARE(boxes->seen.last().text, QString("Nothing was changed, Do you want to close this window"));
    QCOMPARE(QFileInfo(iniFile()).lastModified(), written);

    // Unticking comments out the spaced line, its comment kept.
    clickRow(e.data(), "posix.so");
    boxes->queue("No");
    apply(e.data());
    QCOMPARE(readAll(iniFile()), head + "extension=sockets\n;extension = posix.so ; process control\nextension=ffi\n");
    QVERIFY(!phpModules(iniFile()).contains("posix"));
}

void ExtensionTest::openingCreatesNothing()
{
    writePackage();
    writeExtensionFiles({"b.so", "A.so", "notes.txt"});
    QDir().mkpath(root->file("/apps/php82/etc"));
    QScopedPointer<extension> e(new extension("php82"));
    QVERIFY(!QFileInfo::exists(iniFile()));
    // Folder files sorted ignoring case, then the "ext" names.
    QCOMPARE(rows(e.data()), QStringList({"[ ] A.so", "[ ] b.so", "[ ] opcache.so"}));
    clickRow(e.data(), "b.so");
    boxes->queue("No");
    apply(e.data());
    QCOMPARE(readAll(iniFile()), QByteArray("extension=b.so\n"));
}

void ExtensionTest::lastClickOfARowWins()
{
    writePackage();
    writeExtensionFiles({"a.so"});
    root->write("/apps/php82/etc/php.ini", "extension=a.so\n");
    QScopedPointer<extension> e(new extension("php82"));
    clickRow(e.data(), "a.so");
    clickRow(e.data(), "a.so");
    QCOMPARE(rows(e.data()), QStringList({"[x] a.so", "[ ] opcache.so"}));
    boxes->queue("No");
    apply(e.data());
    QCOMPARE(readAll(iniFile()), QByteArray("extension=a.so\n"));
}

void ExtensionTest::clickBesideBoxWritesCurrentState()
{
    writePackage();
    writeExtensionFiles({"a.so", "b.so"});
    const QByteArray text = "; comment\nextension=a.so";
    root->write("/apps/php82/etc/php.ini", text);
    QScopedPointer<extension> e(new extension("php82"));
    clickRow(e.data(), "a.so", false);
    clickRow(e.data(), "b.so", false);
    QCOMPARE(rows(e.data()), QStringList({"[x] a.so", "[ ] b.so", "[ ] opcache.so"}));
    boxes->queue("No");
    apply(e.data());
    QCOMPARE(boxes->seen.size(), 1);
    QCOMPARE(readAll(iniFile()), text);
}

void ExtensionTest::refusedOrFailedSaveIsReported_data()
{
    QTest::addColumn<QJsonValue>("confPath");
    QTest::addColumn<QString>("untouched");
    QTest::newRow("no conf_path") << QJsonValue() << "";
    QTest::newRow("outside the root") << QJsonValue("/../../outside.ini") << "/../outside.ini";
    QTest::newRow("a folder") << QJsonValue("/php82") << "";
    QTest::newRow("folder missing") << QJsonValue("/php82/gone/php.ini") << "/apps/php82/gone/php.ini";
}

void ExtensionTest::refusedOrFailedSaveIsReported()
{
    QFETCH(QJsonValue, confPath);
    QFETCH(QString, untouched);
    writePackage({{"conf_path", confPath}});
    if (confPath.isUndefined())
        root->writeJson("/packages/php82/info.json", {{"dir", "/apps/php82/lib/php/extensions"}});
    writeExtensionFiles({"a.so"});
    QScopedPointer<extension> e(new extension("php82"));
    clickRow(e.data(), "a.so");
    apply(e.data());
    QCOMPARE(boxes->seen.size(), 1);
    QVERIFY2(boxes->seen[0].text.startsWith("Could not save"), qPrintable(boxes->seen[0].text));
    QVERIFY(e->isVisible());
    QVERIFY(e->findChild<QPushButton *>("pushButton")->isEnabled());
    if (!untouched.isEmpty())
        QVERIFY(!QFileInfo::exists(root->file(untouched)));
}

void ExtensionTest::unsafeFolderReadsNothing()
{
    // A registry name that would walk out of the packages folder.
    root->writeJson("/evil/info.json", {{"conf_path", "/php82/etc/php.ini"}, {"ext", QJsonArray{"x.so"}}});
    QScopedPointer<extension> e(new extension("../evil"));
    QCOMPARE(rows(e.data()), QStringList());
}

void ExtensionTest::demoDescriptorWorks()
{
    // The demo stack's descriptor as scripts/demo-root fills it.
    QFile f(QStringLiteral(KESTU_SOURCE_DIR) + "/demo/php82/info.json");
    QVERIFY(f.open(QIODevice::ReadOnly));
    QByteArray text = f.readAll();
    text.replace("@VERSION@", "8.2.0").replace("@ZEND_EXT@", "[\"opcache.so\"]");
    root->write("/packages/php82/info.json", text);
    writeExtensionFiles({"ffi.so", "calendar.so"});
    root->write("/apps/php82/etc/php.ini", ";extension=bz2\nextension=calendar.so\n;extension=ffi.so\nzend_extension=opcache.so\n");
    QScopedPointer<extension> e(new extension("php82"));
    QCOMPARE(rows(e.data()), QStringList({"[x] calendar.so", "[ ] ffi.so", "[x] opcache.so"}));
    clickRow(e.data(), "ffi.so");
    clickRow(e.data(), "opcache.so");
    boxes->queue("No");
    apply(e.data());
    QCOMPARE(readAll(iniFile()),
             QByteArray(";extension=bz2\nextension=calendar.so\nextension=ffi.so\n;zend_extension=opcache.so\n"));
}

QTEST_MAIN(ExtensionTest)
#include "test_extension.moc"
