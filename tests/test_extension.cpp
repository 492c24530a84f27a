// The PHP extensions editor window, driven against Debian's PHP.
#include "common/globals.h"
#include "config/extension.h"
#include "kestu.h"
#include "testsupport.h"
#include "windowsupport.h"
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

// Opens the extension window on a temporary package tree, works it with real mouse clicks and
// compares the php.ini it saves with the exact text expected. Most tests follow one path:
// writePackage and writeExtensionFiles lay out the package, the window lists the extensions as
// ticked or unticked rows, clickRow and apply change and save them. Two tests also run the
// installed PHP on the ini before and after, so that the program which reads the file judges it
// too; they skip where PHP is missing. The tree and the message box recorder are shared by the
// helpers and replaced for each test.
static const char kPhp[] = "/usr/bin/php8.2";

// Debian's extension folder of php8.2, or empty when PHP is not installed.
static QString debianExtensionDir()
{
    // The empty answer is what makes the tests that need PHP skip instead of fail.
    if (!QFileInfo(kPhp).isExecutable())
        return {};
    QProcess p;
    // With -n no ini is read, so this is the folder built into PHP and not one set on this
    // machine.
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
    // The headings that PHP prints between the names stay in the list. They do no harm, because
    // callers ask for one whole line with contains, and that match minds case.
    return QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

class ExtensionTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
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
    // Held by pointer because the test object lives through the whole run, while init needs a new
    // tree for each test.
    QScopedPointer<testsupport::TempRoot> root;
    QScopedPointer<testsupport::Boxes> boxes;

    // Worked out on each call, since the tree's folder changes with every test.
    QString iniFile() const { return root->file("/apps/php82/etc/php.ini"); }

    // Writes a complete descriptor that works as it stands, so a test passes in extra just the
    // keys it wants different.
    void writePackage(const QJsonObject &extra = {})
    {
        // conf_path has no /apps in front, unlike the two folder paths, yet the file it means is
        // the one iniFile names under /apps. opcache.so is in ext, which gives it a row without a
        // file in the folder, and in zend_extension, whose keyword the tests expect on its line.
        QJsonObject d{{"quorname", "php82"},
                      {"type", "app"},
                      {"extension_path", "/apps/php82/lib/php/extensions"},
                      {"conf_path", "/php82/etc/php.ini"},
                      {"dir", "/apps/php82/lib/php/extensions"},
                      {"check_extension", "extension=*.so"},
                      {"uncheck_extension", ";*extension=*.so"},
                      {"ext", QJsonArray{"opcache.so"}},
                      {"zend_extension", QJsonArray{"opcache.so"}}};
        // A key in extra replaces the whole value; arrays are not merged.
        for (auto it = extra.begin(); it != extra.end(); ++it)
            d[it.key()] = it.value();
        root->writeJson("/packages/php82/info.json", d);
    }

    // Extension files: links to Debian's modules, or empty files when none is given.
    void writeExtensionFiles(const QStringList &names, const QString &from = {})
    {
        const QString dir = root->file("/apps/php82/lib/php/extensions");
        // QFile::link does not create missing parent folders, so the folder has to be there first.
        QDir().mkpath(dir);
        for (const QString &n : names) {
            // Empty files will do where the window just lists names. Links are for the tests in
            // which PHP uses real modules.
            if (from.isEmpty())
                root->write("/apps/php82/lib/php/extensions/" + n, "");
            else
                QVERIFY(QFile::link(from + "/" + n, dir + "/" + n));
        }
    }

    // Gives one string per row in model order, such as "[x] calendar.so", so a single comparison
    // covers tick, name and sorting.
    static QStringList rows(extension *e)
    {
        QStringList out;
        auto *m = qobject_cast<QStandardItemModel *>(e->findChild<QListView *>("listView")->model());
        // If the view has a model of another class, m is null and the result is an empty list.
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
        // first() must not be called on an empty list. A failure here leaves this helper only; the
        // calling test is marked failed and goes on.
        QVERIFY2(!found.isEmpty(), qPrintable(text));
        const QModelIndex index = found.first()->index();
        // A row scrolled out of view has a rectangle outside the viewport, where a click would
        // miss it.
        view->scrollTo(index);
        // Where the check box sits depends on the style, so the option describes the row to the
        // style and the style is asked for the place.
        QStyleOptionViewItem option;
        option.initFrom(view);
        option.rect = view->visualRect(index);
        // Without HasCheckIndicator the style reserves no room for a box and there would be no
        // rectangle to aim at.
        option.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
        option.text = text;
        option.checkState = found.first()->checkState();
        const QRect box = view->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, view);
        // Five pixels in from the right edge is still inside the row but well away from the box.
        const QPoint at = onBox ? box.center() : QPoint(option.rect.right() - 5, option.rect.center().y());
        // visualRect counts from the viewport, and the viewport is also the widget that receives
        // the mouse events.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
    }

    // The question about closing comes up during this click, so its answer has to be queued before
    // the call.
    static void apply(extension *e)
    {
        auto *button = e->findChild<QPushButton *>("pushButton");
        // A disabled button would swallow the click without a word, and the test would then fail
        // somewhere less clear.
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

// Makes a full round trip: flip three rows, save, let PHP load the result, then flip them back and
// save again.
void ExtensionTest::editorSwitchesRealPhpExtensions()
{
    const QString debian = debianExtensionDir();
    if (debian.isEmpty())
        QSKIP("php8.2 is not installed (scripts/setup installs it)");
    // opcache.so is needed as well, although it is not linked into the package, because PHP loads
    // it from Debian's folder after the save.
    for (const char *so : {"calendar.so", "ffi.so", "opcache.so"})
        if (!QFileInfo::exists(debian + "/" + so))
            QSKIP(qPrintable(QString("%1 is missing from %2").arg(so, debian)));

    writePackage();
    // opcache.so is left out on purpose: its row can then come from the descriptor alone.
    writeExtensionFiles({"ffi.so", "calendar.so"}, debian);
    // The CRLF endings, the comment and memory_limit are there to show that a save changes
    // extension lines and nothing else. extension_dir points at Debian's folder so that PHP finds
    // the modules by their bare names.
    const QByteArray original = "[PHP]\r\n; Kestu test\r\nextension_dir = \"" + debian.toUtf8()
                                + "\"\r\nextension=calendar.so\r\n;extension=ffi.so\r\nmemory_limit = 64M\r\n";
    root->write("/apps/php82/etc/php.ini", original);
    // Others get no read access, which differs from the usual mode of a new file, so a save that
    // lost the old mode would show.
    QFile(iniFile()).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    // Read back instead of reusing the flags above, because Qt also reports flags for the current
    // user.
    const QFile::Permissions permissions = QFileInfo(iniFile()).permissions();
    // Shows that the starting ini works in PHP, so that later differences come from the save.
    QStringList modules = phpModules(iniFile());
    QVERIFY(modules.contains("calendar"));
    QVERIFY(!modules.contains("FFI"));

    auto *e = new extension("php82");
    // Deletes the window when a failed check returns early. It must let go once the window has
    // closed for good.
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
    // No keeps the window open for the second half of the test.
    boxes->queue("No");
    apply(e);
    QCOMPARE(boxes->seen.size(), 1);
    QCOMPARE(boxes->seen[0].title, QString("Extension"));
    QCOMPARE(boxes->seen[0].text, QString("Configuration is saved, Do you want to close this window"));
    QVERIFY(e->isVisible());
    QVERIFY(!e->findChild<QPushButton *>("pushButton")->isEnabled());

    // The two existing lines gain or lose their semicolon in place. opcache.so had no line, so one
    // is added at the end, with its own keyword and the file's CRLF ending.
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
    // The line added by the first save is commented out, not removed, so the file ends one line
    // longer than it began.
    QCOMPARE(readAll(iniFile()), "[PHP]\r\n; Kestu test\r\nextension_dir = \"" + debian.toUtf8()
                                       + "\"\r\nextension=calendar.so\r\n;extension=ffi.so\r\nmemory_limit = 64M\r\n"
                                         ";zend_extension=opcache.so\r\n");
}

// PHP takes an extension without ".so", with blanks around the equals sign and with a comment
// behind it. The window has to match each form to the row of the file it means.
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
    // opcache.so stands last although it would sort before posix.so, because names from the
    // descriptor follow the folder's files.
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
    // The folder exists and the ini does not, so the later save is able to create it.
    QDir().mkpath(root->file("/apps/php82/etc"));
    QScopedPointer<extension> e(new extension("php82"));
    QVERIFY(!QFileInfo::exists(iniFile()));
    // Folder files sorted ignoring case, then the "ext" names.
    QCOMPARE(rows(e.data()), QStringList({"[ ] A.so", "[ ] b.so", "[ ] opcache.so"}));
    clickRow(e.data(), "b.so");
    boxes->queue("No");
    apply(e.data());
    // A missing ini counts as empty: the ticked row gives one line with a plain line feed, and the
    // unticked rows give none.
    QCOMPARE(readAll(iniFile()), QByteArray("extension=b.so\n"));
}

// Two clicks before one save bring the row back to ticked. If the first click counted, the line
// would end up commented out.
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
    // There is no line feed at the end, and the save must not add one: a.so is already on, and
    // b.so is off with no line to comment out.
    const QByteArray text = "; comment\nextension=a.so";
    root->write("/apps/php82/etc/php.ini", text);
    QScopedPointer<extension> e(new extension("php82"));
    // A click on the text does not toggle the row, but it does enable the button, as apply checks.
    clickRow(e.data(), "a.so", false);
    clickRow(e.data(), "b.so", false);
    QCOMPARE(rows(e.data()), QStringList({"[x] a.so", "[ ] b.so", "[ ] opcache.so"}));
    boxes->queue("No");
    apply(e.data());
    QCOMPARE(boxes->seen.size(), 1);
    QCOMPARE(readAll(iniFile()), text);
}

// The second column is a path that must not exist after the refused save; empty means there is
// none to look for.
void ExtensionTest::refusedOrFailedSaveIsReported_data()
{
    QTest::addColumn<QJsonValue>("confPath");
    QTest::addColumn<QString>("untouched");
    QTest::newRow("no conf_path") << QJsonValue() << "";
    // The value is taken from the apps folder: two steps up from there is one above the root,
    // hence "/../outside.ini" when counted from the root.
    QTest::newRow("outside the root") << QJsonValue("/../../outside.ini") << "/../outside.ini";
    // This is the package's own folder, which writeExtensionFiles has created, so it cannot be
    // written as a file.
    QTest::newRow("a folder") << QJsonValue("/php82") << "";
    // The save must fail and not create the missing folder.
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
    // One box only: the failure is reported, and the question about closing does not follow.
    QCOMPARE(boxes->seen.size(), 1);
    QVERIFY2(boxes->seen[0].text.startsWith("Could not save"), qPrintable(boxes->seen[0].text));
    QVERIFY(e->isVisible());
    // The button stays enabled, so the unsaved choice can be tried again.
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
    // The second marker becomes a JSON array, not a string; the text has to parse once both are
    // filled in.
    text.replace("@VERSION@", "8.2.0").replace("@ZEND_EXT@", "[\"opcache.so\"]");
    root->write("/packages/php82/info.json", text);
    writeExtensionFiles({"ffi.so", "calendar.so"});
    // bz2 has a line but no file and no entry in the list, so it gets no row and its line must
    // come through the save unchanged.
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
