// The main window's statics: each is the state or the rule of the module that owns it.
#include "config/configcopies.h"
#include "config/installerphp.h"
#include "kestu.h"
#include "platform/platform.h"
#include "services/password.h"
#include "testsupport.h"

#include <QFileSystemWatcher>
#include <QtTest>
#include <memory>

class WindowStaticsTest : public QObject
{
    Q_OBJECT
private slots:
    void windowStaticsAreTheOwnersState();
    void windowHelpersAnswerAsTheirOwners();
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

QTEST_MAIN(WindowStaticsTest)
#include "test_windowstatics.moc"
