// Update notices at the end of start-up: the log lines, the box shown once, and its button
// that opens the apps manager.
#include "appsmanager/appsmanager.h"
#include "kestu.h"
#include "noticerecords.h"
#include "kestustart.h"
#include "testsupport.h"
#include "windowsupport.h"
#include "ui_kestu.h"

#include <QTextEdit>
#include <QtTest>

using testsupport::noticerecords::catalogueApp;
using testsupport::noticerecords::record;

class UpdateNoticesTest : public QObject
{
    Q_OBJECT
private slots:
    void init() { testsupport::useFastTimings(); }
    void boxOpensAppsManager();
};

// A stack told nothing yet about a pending update: the end of start-up logs it, shows the box
// once, and "Install Updates" opens the apps manager.
void UpdateNoticesTest::boxOpensAppsManager()
{
    testsupport::TempRoot root;
    testsupport::Boxes boxes;
    root.offline();
    root.writeCatalogue(QJsonObject{{"1", catalogueApp("1", "apache", "2.5", "1")},
                                    {"2", catalogueApp("2", "mysql", "8.0", "1")}});
    root.writeRegistry(QJsonObject{{"1", testsupport::app("1", "apache", "service", "webserver", "2.4", "1", "Apache <2>")},
                                   {"2", testsupport::app("2", "mysql", "service", "mysql", "8.0", "1")}});
    root.writeJson("/kestu/data/updates", QJsonObject{{"1", record("1", "apache", "2.4", "1", "2.4", "1")}});
    boxes.queue("Install Updates");
    QScopedPointer<Kestu> w(testsupport::startUp(new Kestu));

    QCOMPARE(boxes.seen.size(), 1);
    QCOMPARE(boxes.seen[0].title, QString("Apps Updates available"));
    QVERIFY(boxes.seen[0].text.contains("<li>APACHE   <span style='color: red;"));
    QVERIFY(!boxes.seen[0].text.contains("MYSQL"));
    QVERIFY(w->ui->textEdit->toPlainText().contains("Following apps have an update available.\n• APACHE"));
    QTRY_VERIFY(w->findChild<appsmanager *>());
    const QJsonObject told = Kestu::getJsonObject(root.file("/kestu/data/updates")).value("1").toObject();
    QCOMPARE(told.value("notified"), QJsonValue("1"));
    QCOMPARE(told.value("notified_version"), QJsonValue("2.5"));

    // The next start logs the update but shows no box.
    delete w->findChild<appsmanager *>();
    w.reset();
    boxes.seen.clear();
    w.reset(testsupport::startUp(new Kestu));
    QCOMPARE(boxes.seen.size(), 0);
    QVERIFY(w->ui->textEdit->toPlainText().contains("• APACHE"));
}

QTEST_MAIN(UpdateNoticesTest)
#include "test_updatenotices.moc"
