// The registry watcher and the window rebuild, and the wiring after rebuilds.
#include "kestu.h"
#include "common/timing.h"
#include "kestustart.h"
#include "services/kesstart.h"
#include "testsupport.h"
#include "windowsupport.h"
#include "waitfor.h"
#include "ui_kestu.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QTextEdit>
#include <QtTest>

#include <cstdio>

using testsupport::app;

class RebuildTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void registryWriteRebuildsRows();
    void registryReplacedByRenameAndRecreated();
    void oneClickOneActionAfterRebuilds();
    void rebuildWaitsForARunningWait();
    void rebuildWaitsForARowLoop();
    void malformedRegistryKeepsTheWindow_data();
    void malformedRegistryKeepsTheWindow();
    void registryWriteDuringRebuildIsNotLost();

private:
    QScopedPointer<testsupport::TempRoot> root;
    QScopedPointer<testsupport::Boxes> boxes;
    QScopedPointer<Kestu> w;

    int count(const QString &line) const { return w->ui->textEdit->toPlainText().split('\n').count(line); }
};

void RebuildTest::init()
{
    testsupport::useFastTimings();
    root.reset(new testsupport::TempRoot);
    boxes.reset(new testsupport::Boxes);
    root->writeRegistry({{"1", app("1", "web", "service", "webserver", "1", "1", "Web")},
                         {"2", app("2", "db", "service", "db", "1", "1", "Db")}});
    root->offline();
    w.reset(testsupport::startUp(new Kestu));
    Kestu::pwd = "x";
    w->show();
}

void RebuildTest::cleanup()
{
    w.reset();
    boxes.reset();
    root.reset();
}

void RebuildTest::registryWriteRebuildsRows()
{
    w->ui->textEdit->append("kept line");
    w->on_pushButton_18_clicked();  // the Option page is open
    root->writeRegistry({{"3", app("3", "cache", "service", "cache", "1", "1", "Cache")}});
    QTRY_COMPARE_WITH_TIMEOUT(w->ui->appNames, QVector<QString>{"cache"}, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!w->rebuilding, 5000);
    QCOMPARE(w->ui->appFrames.size(), 1);
    QCOMPARE(w->startProcesses.size(), 1);
    QCOMPARE(iApps, QStringList{"cache"});
    QVERIFY(w->ui->textEdit->toPlainText().contains("kept line"));
    QVERIFY(w->ui->scrollArea->isVisible());
    QVERIFY(!w->ui->scrollArea_3->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(w->ui->app_loading->isHidden(), 5000);
    QVERIFY(w->statusTimer->isActive());
}

void RebuildTest::registryReplacedByRenameAndRecreated()
{
    // Replaced by rename, as an atomic writer does.
    root->write("/kestu/data/apps.new", QJsonDocument(QJsonObject{{"5", app("5", "a", "service", "g", "1", "1")}}).toJson());
    QVERIFY(QFile::rename(root->file("/kestu/data/apps"), root->file("/kestu/data/apps.old")));
    QVERIFY(QFile::rename(root->file("/kestu/data/apps.new"), root->file("/kestu/data/apps")));
    QTRY_COMPARE_WITH_TIMEOUT(w->ui->appNames, QVector<QString>{"a"}, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!w->rebuilding && w->ui->app_loading->isHidden(), 5000);

    // Gone, then back: the window follows it when it appears.
    QFile::remove(root->file("/kestu/data/apps"));
    QTRY_COMPARE_WITH_TIMEOUT(w->ui->appCount, 0, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!w->rebuilding && w->ui->app_loading->isHidden(), 5000);
    root->writeRegistry({{"6", app("6", "b", "service", "g", "1", "1")}});
    QTRY_COMPARE_WITH_TIMEOUT(w->ui->appNames, QVector<QString>{"b"}, 5000);
}

void RebuildTest::oneClickOneActionAfterRebuilds()
{
    const QString log = root->file("/browser.log");
    testsupport::writeScript(root->file("/bin/browser"), QString("#!/bin/sh\necho \"$1\" >> '%1'\n").arg(log).toUtf8());
    kesstart::_writeSettings("Browser", root->file("/bin/browser"));
    for (int i = 0; i < 3; ++i) {
        w->appChanged();
        QTRY_VERIFY_WITH_TIMEOUT(!w->rebuilding && w->ui->app_loading->isHidden(), 5000);
    }
    // Rows: neither service has a start command, so each start says so once.
    const QString noCommand = "Something went wrong.Please restart KESTU";
    w->ui->startButtons[0]->click();
    QCOMPARE(count(noCommand), 1);
    // Top bar and footer (the footer keeps its first connections).
    testsupport::waitfor::adoptDetached();  // the browser is a detached program
    w->ui->pushButton_32->click();
    w->ui->pushButton_7->click();
    QTRY_COMPARE_WITH_TIMEOUT(Kestu::readFile(log).count('\n'), 2, 3000);
    QVERIFY(testsupport::waitfor::childrenEnded());  // a third browser would have written by now
    QCOMPARE(Kestu::readFile(log).count('\n'), 2);
    // Tray: start all reaches every service once.
    w->startAllAction->setEnabled(true);
    w->startAllAction->trigger();
    QVERIFY2(testsupport::rowLoopsEnd(*w), "start all did not end within 10 s");
    QCOMPARE(count(noCommand), 3);
    // Option page: one click on a page button, one page.
    w->ui->docsButton->click();
    QTRY_COMPARE_WITH_TIMEOUT(Kestu::readFile(log).count('\n'), 3, 3000);
}

void RebuildTest::rebuildWaitsForARowLoop()
{
    // A registry change noticed between two rows of start all is carried out once start
    // all has reached every row: a rebuild would drop the rows it has not reached.
    const QString noCommand = "Something went wrong.Please restart KESTU";
    kestu::timing::startGapMs = 200;
    w->startaction();
    QCOMPARE(count(noCommand), 1);  // the first row at once; the second after the gap
    w->appChanged();
    QVERIFY(!w->rebuilding);
    QVERIFY(w->rebuildPending);
    QVERIFY2(testsupport::rowLoopsEnd(*w), "start all did not end within 10 s");
    kestu::timing::startGapMs = 1;
    QCOMPARE(count(noCommand), 2);
    QTRY_VERIFY_WITH_TIMEOUT(!w->rebuildPending && !w->rebuilding, 5000);
}

void RebuildTest::rebuildWaitsForARunningWait()
{
    // A registry change noticed inside a wait is carried out after the wait returns.
    QVector<QString> namesAfterWait;
    QTimer::singleShot(10, [&]() {
        root->writeRegistry({{"7", app("7", "late", "service", "g", "1", "1")}});
    });
    Kestu::ms_delay(400);
    namesAfterWait = w->ui->appNames;
    QCOMPARE(namesAfterWait, (QVector<QString>{"web", "db"}));
    QTRY_COMPARE_WITH_TIMEOUT(w->ui->appNames, QVector<QString>{"late"}, 5000);
}

void RebuildTest::malformedRegistryKeepsTheWindow_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("byRename");
    QTest::addColumn<QString>("why");
    QTest::newRow("does not parse") << QByteArray("{\"1\": {\"name\": \"web\"") << false << "it does not parse";
    QTest::newRow("does not parse, replaced by rename") << QByteArray("{,}") << true << "it does not parse";
    QTest::newRow("empty") << QByteArray() << false << "it is empty";
    QTest::newRow("blank, replaced by rename") << QByteArray(" \n") << true << "it is empty";
    QTest::newRow("not an object") << QByteArray("[1, 2]") << false << "it holds no JSON object";
}

void RebuildTest::malformedRegistryKeepsTheWindow()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, byRename);
    QFETCH(QString, why);
    const QString registry = root->file("/kestu/data/apps");
    const QList<QProcess *> processes = w->startProcesses;
    const QList<QWidget *> frames(w->ui->appFrames.begin(), w->ui->appFrames.end());
    testsupport::waitfor::PathChanges written({registry});
    if (byRename) {
        root->write("/kestu/data/apps.new", bytes);
        QCOMPARE(std::rename(QFile::encodeName(root->file("/kestu/data/apps.new")).constData(),
                             QFile::encodeName(registry).constData()),
                 0);
    } else {
        root->write("/kestu/data/apps", bytes);
    }
    QTRY_VERIFY_WITH_TIMEOUT(w->ui->textEdit->toPlainText().contains(why), 3000);
    QVERIFY(w->ui->textEdit->toPlainText().contains("The apps file was not used"));
    QVERIFY(written.wait());  // every notice of the write has been taken
    // Nothing was torn down: the same rows, the same service processes, no indicator.
    QCOMPARE(w->ui->appNames, (QVector<QString>{"web", "db"}));
    QCOMPARE(QList<QWidget *>(w->ui->appFrames.begin(), w->ui->appFrames.end()), frames);
    QCOMPARE(w->startProcesses, processes);
    QVERIFY(w->ui->app_loading->isHidden());
    QVERIFY(!w->rebuilding);

    // Mended in place: followed again.
    root->writeRegistry({{"3", app("3", "cache", "service", "cache", "1", "1", "Cache")}});
    QTRY_COMPARE_WITH_TIMEOUT(w->ui->appNames, QVector<QString>{"cache"}, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!w->rebuilding && w->ui->app_loading->isHidden(), 5000);
}

void RebuildTest::registryWriteDuringRebuildIsNotLost()
{
    // The auto-start of "Cache" is logged inside the rebuild, while no watcher follows
    // the registry; that is when the second write lands.
    kesstart::_writeSettings("Cache", "true");
    bool written = false;
    const QMetaObject::Connection c = connect(w->ui->textEdit, &QTextEdit::textChanged, this, [&] {
        if (written || !w->rebuilding || w->ui->appNames != QVector<QString>{"cache"})
            return;
        written = true;
        root->writeRegistry({{"4", app("4", "late", "service", "g", "1", "1", "Late")}});
    });
    root->writeRegistry({{"3", app("3", "cache", "service", "cache", "1", "1", "Cache")}});
    QTRY_VERIFY_WITH_TIMEOUT(written, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(w->ui->appNames, QVector<QString>{"late"}, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!w->rebuilding && w->ui->app_loading->isHidden(), 5000);
    disconnect(c);
}

QTEST_MAIN(RebuildTest)
#include "test_rebuild.moc"
