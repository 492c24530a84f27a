// The main window's statics: each is the state or the rule of the module that owns it.
#include "config/configcopies.h"
#include "config/installerphp.h"
#include "kestu.h"
#include "platform/platform.h"
#include "services/password.h"
#include "readcases.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QtTest>
#include <memory>

class WindowStaticsTest : public QObject
{
    Q_OBJECT
private slots:
    void windowStaticsAreTheOwnersState();
    void windowHelpersAnswerAsTheirOwners();
    void getJsonObject_data();
    void getJsonObject();
    void getJsonObjectOfUnusableFiles();
    void readFile();
    void getDefaultPhp_data();
    void getDefaultPhp();
    void registryLookups_data();
    void registryLookups();
    void getCmd_data();
    void getCmd();
    void getCmdReadsOnlyPlainFolderNames();
};

// The window's statics and the core's owners are one copy of the state: a write through
// either is read through the other.
void WindowStaticsTest::windowStaticsAreTheOwnersState()
{
    Kestu::pwd = QStringLiteral("secret");
    QCOMPARE(kestu::password::value(), QString("secret"));
    QVERIFY(kestu::password::known());
    kestu::password::value().clear();
    QVERIFY(Kestu::pwd.isEmpty());
    QVERIFY(!Kestu::passwordKnown());
    kestu::password::emptyAccepted() = true;
    QVERIFY(Kestu::emptyPasswordAccepted);
    QVERIFY(Kestu::passwordKnown());
    Kestu::emptyPasswordAccepted = false;
    QVERIFY(!kestu::password::known());

    Kestu::quorve_php = QStringLiteral("php82");
    QCOMPARE(kestu::installerPhp(), QString("php82"));
    kestu::installerPhp().clear();
    QVERIFY(Kestu::quorve_php.isEmpty());

    testsupport::TempRoot root;
    root.write("/watched/file", "x");
    const std::unique_ptr<QFileSystemWatcher> watcher(kestu::platform::newFileWatcher());
    Kestu::wtch4 = watcher.get();
    QCOMPARE(kestu::conf::watcher(), watcher.get());
    QVERIFY(watcher->addPath(root.file("/watched/file")));
    QVERIFY(watcher->addPath(root.file("/watched")));
    Kestu::stop();
    QVERIFY(watcher->files().isEmpty());
    QVERIFY(watcher->directories().isEmpty());
    kestu::conf::watcher() = nullptr;
    QVERIFY(!Kestu::wtch4);
    Kestu::stop();  // no watcher: nothing to do
}

// The helpers the rest of the panel calls on the window hand over to the owners' rules, whose
// own tests hold the cases.
void WindowStaticsTest::windowHelpersAnswerAsTheirOwners()
{
    QCOMPARE(Kestu::firstCharCapital("mysql"), QString("MySQL"));
    QCOMPARE(Kestu::firstCharCapital("php74"), QString("PHP74"));
}

// The file reads and the registry questions on the window answer as the rules they hand over to,
// on the rules' own cases.
void WindowStaticsTest::getJsonObject_data() { testsupport::readcases::addJsonObjectRows(); }

void WindowStaticsTest::getJsonObject()
{
    testsupport::readcases::checkJsonObjectRead([](const QString &path) { return Kestu::getJsonObject(path); });
}

void WindowStaticsTest::getJsonObjectOfUnusableFiles()
{
    testsupport::TempRoot root;
    const QString descriptor = root.file("/packages/apache/info.json");
    QVERIFY(QDir().mkpath(QFileInfo(descriptor).path()));
    QVERIFY(QFile::link("/dev/zero", descriptor));
    QVERIFY(Kestu::getJsonObject(descriptor).isEmpty());
    QVERIFY(Kestu::getJsonObject(descriptor).isEmpty());
    root.write("/kestu/json/kestu_apps.json", "<html>");
    QVERIFY(Kestu::getJsonObject(root.file("/kestu/json/kestu_apps.json")).isEmpty());
    QVERIFY(Kestu::getJsonObject(root.file("/kestu/json/none.json")).isEmpty());
}

void WindowStaticsTest::readFile()
{
    testsupport::TempRoot root;
    QCOMPARE(Kestu::readFile(root.file("/nothing")), QString());
    root.write("/t.txt", "line1\nline2\n");
    QCOMPARE(Kestu::readFile(root.file("/t.txt")), QString("line1\nline2\n"));
}

void WindowStaticsTest::getDefaultPhp_data() { testsupport::readcases::addDefaultPhpRows(); }

void WindowStaticsTest::getDefaultPhp()
{
    testsupport::readcases::checkDefaultPhpByName([](const QString &name) { return Kestu::getDefaultPhp(name); });
}

void WindowStaticsTest::registryLookups_data() { testsupport::readcases::addRegistryLookupRows(); }

void WindowStaticsTest::registryLookups()
{
    testsupport::readcases::checkRegistryLookup([](const QString &name) { return Kestu::check_apps(name); },
                                                [](const QString &name) { return Kestu::getDefaultPhp(name); });
}

void WindowStaticsTest::getCmd_data() { testsupport::readcases::addServiceCommandRows(); }

void WindowStaticsTest::getCmd()
{
    testsupport::readcases::checkServiceCommand(
        [](bool serviceMode, const QString &action) { return Kestu::getCmd("web", serviceMode, action); });
}

// A name that would climb out of the package folders gives no command, even when a
// descriptor lies where it points.
void WindowStaticsTest::getCmdReadsOnlyPlainFolderNames()
{
    testsupport::TempRoot root;
    root.write("/kestu/info.json", R"({"commands": {"mac": "outside"}})");
    root.write("/packages/web/info.json", R"({"commands": {"mac": "inside"}})");
    QCOMPARE(Kestu::getCmd("web", false, "Started"), QString("inside"));
    for (const QString name : {"../kestu", "..", ".", "", "a/b", "web/../../kestu"})
        QCOMPARE(Kestu::getCmd(name, false, "Started"), QString());
}

QTEST_MAIN(WindowStaticsTest)
#include "test_windowstatics.moc"
