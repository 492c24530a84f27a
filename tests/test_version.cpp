// Switching an app group's default version.
#include "kestu.h"
#include "kestustart.h"
#include "testsupport.h"
#include "windowsupport.h"
#include "waitfor.h"
#include "ui_kestu.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QTextEdit>
#include <QtTest>

using testsupport::app;

// Drives the main window against a temporary root whose registry and catalogue hold one PHP group,
// then switches or tries to switch that group's default version. The fixtures are written before
// startUp(), and the groups and names checked afterwards must match them. Results are judged from
// outside the switching code: by the registry file, the /php link, the log pane, the loading
// indicator and the windows opened. Both index arguments of changeVersion() count from 0, the
// group first and then the version inside it.
class VersionTest : public QObject
{
    Q_OBJECT
private slots:
    void switchFromVersionPage();
    void installMoreOpensAppsManager();
    void unsafeFolderNameIsRefused();
};

void VersionTest::switchFromVersionPage()
{
    testsupport::useFastTimings();
    testsupport::TempRoot root;
    testsupport::Boxes boxes;
    // The link is expected to end at one of these folders, so both versions get a real one.
    QDir().mkpath(root.file("/apps/php74"));
    QDir().mkpath(root.file("/apps/php81"));
    // The sixth argument marks the default: php74 starts with "1" and php81 with "0", and the
    // switch has to exchange the two.
    root.writeRegistry({{"1", app("1", "php74", "app", "php", "7.4", "1", "PHP 7.4")},
                        {"2", app("2", "php81", "app", "php", "8.1", "0", "PHP 8.1")}});
    root.writeCatalogue({{"1", QJsonObject{{"aid", "1"}, {"quorname", "php74"}, {"type", "app"}, {"group_type", "php"}}},
                         {"2", QJsonObject{{"aid", "2"}, {"quorname", "php81"}, {"type", "app"}, {"group_type", "php"}}}});
    root.offline();
    Kestu w;
    testsupport::startUp(w);
    QCOMPARE(w.ui->groupCount, 1);
    // The order here is the reverse of the registry rows, so a button index must not be taken for
    // a registry id: index 0 is php81, id 2.
    QCOMPARE(w.ui->versionNames[0], (QVector<QString>{"php81", "php74"}));
    w.ui->versionButtons[0][0]->click();  // PHP 8.1
    QVERIFY(w.ui->textEdit->toPlainText().contains("PHP version changed to PHP 8.1"));
    QCOMPARE(testsupport::defaultsText(Kestu::getJsonObject(root.file("/kestu/data/apps"))), QString("1:php74=0 2:php81=1"));
    // The link may come after click() has returned, so it is polled for up to 3 seconds. The
    // registry text above is compared without waiting and so has to be written by then.
    QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(root.file("/php")).symLinkTarget(), root.file("/apps/php81"), 3000);
    // The rebuild follows the registry write.
    QTRY_COMPARE_WITH_TIMEOUT(w.ui->appNames, QVector<QString>{"php81"}, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(w.ui->app_loading->isHidden(), 5000);
}

void VersionTest::installMoreOpensAppsManager()
{
    testsupport::useFastTimings();
    testsupport::TempRoot root;
    testsupport::Boxes boxes;
    root.writeRegistry({{"1", app("1", "php74", "app", "php", "7.4", "1", "")}});  // no display name
    // The catalogue lists php81 and the registry does not, so the group gets two entries and index
    // 1 is the one that offers an installation.
    root.writeCatalogue({{"1", QJsonObject{{"aid", "1"}, {"quorname", "php74"}, {"type", "app"}, {"group_type", "php"}}},
                         {"2", QJsonObject{{"aid", "2"}, {"quorname", "php81"}, {"type", "app"}, {"group_type", "php"}}}});
    root.offline();
    Kestu w;
    testsupport::startUp(w);
    QCOMPARE(w.ui->versionCounts, QVector<int>{2});
    QVERIFY(!w.ui->versionInstallMore[0][0]);  // a version without a display name is still a version
    QVERIFY(w.ui->versionInstallMore[0][1]);
    // The raw text is kept, so even a rewrite with the same meaning but another layout would fail
    // the comparison.
    const QByteArray before = Kestu::readFile(root.file("/kestu/data/apps")).toUtf8();
    w.changeVersion(0, 1);
    QCOMPARE(Kestu::readFile(root.file("/kestu/data/apps")).toUtf8(), before);  // nothing switched
    // The manager is found by its object name among the window's children; exactly one may exist,
    // so opening it twice fails too.
    QTRY_COMPARE(w.findChildren<QMainWindow *>("appsmanager").size(), 1);
    QVERIFY(w.ui->versionButtons[0][1]->isEnabled());
}

void VersionTest::unsafeFolderNameIsRefused()
{
    testsupport::useFastTimings();
    testsupport::TempRoot root;
    testsupport::Boxes boxes;
    const QString evil = "php81\"\n#";
    root.writeRegistry({{"1", app("1", "php74", "app", "php", "7.4", "1", "PHP 7.4")},
                        {"2", app("2", evil, "app", "php", "8.1", "0", "PHP 8.1")}});
    root.writeCatalogue({{"1", QJsonObject{{"aid", "1"}, {"quorname", "php74"}, {"type", "app"}, {"group_type", "php"}}},
                         {"2", QJsonObject{{"aid", "2"}, {"quorname", evil}, {"type", "app"}, {"group_type", "php"}}}});
    root.offline();
    Kestu w;
    testsupport::startUp(w);
    QCOMPARE(w.ui->groupCount, 1);
    // The index is looked up because the place of this name in the list is not part of the test.
    // Finding it also shows that the name is still listed and that the refusal belongs to the
    // switch.
    const int k = w.ui->versionNames[0].indexOf(evil);
    QVERIFY(k >= 0);
    const QByteArray before = Kestu::readFile(root.file("/kestu/data/apps")).toUtf8();
    w.changeVersion(0, k);
    // Refused before anything is written: no switch logged, no link, no rebuild pending.
    QCOMPARE(Kestu::readFile(root.file("/kestu/data/apps")).toUtf8(), before);
    const QString log = w.ui->textEdit->toPlainText();
    QVERIFY2(log.contains("Refused to switch the PHP version"), qPrintable(log));
    QVERIFY2(!log.contains("version changed"), qPrintable(log));
    QVERIFY(w.ui->app_loading->isHidden());
    QVERIFY(testsupport::waitfor::childrenEnded());  // a link would be made by a program of its own
    // A missing link proves something only once no child program is left running; asked earlier,
    // the check could pass before a link was made.
    QVERIFY(!QFileInfo(root.file("/php")).isSymLink());
    QCOMPARE(w.ui->appNames, QVector<QString>{"php74"});
}

QTEST_MAIN(VersionTest)
#include "test_version.moc"
