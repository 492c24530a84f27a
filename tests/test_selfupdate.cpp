// The program's own update: the update check's decision and its footer, the self-update
// window, the journal that undoes an unpack, and the restart.
#include "catalogue/downloadmanager.h"
#include "catalogue/kestuupdate.h"
#include "common/movejournal.h"
#include "common/timing.h"
#include "httpstub.h"
#include "kestu.h"
#include "services/kesstart.h"
#include "testsupport.h"
#include "ui_kestu.h"

#include <QApplication>
#include <QDesktopWidget>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTextEdit>
#include <QtTest>

using Decision = kestu::UpdateCheckDecision;
Q_DECLARE_METATYPE(Decision::Footer)
Q_DECLARE_METATYPE(Decision::Then)

namespace {

QList<KestuUpdate *> updateWindows()
{
    QList<KestuUpdate *> found;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *u = qobject_cast<KestuUpdate *>(w))
            found.append(u);
    return found;
}

void closeUpdateWindows()
{
    for (KestuUpdate *w : updateWindows())
        delete w;
}

// The footer of a main window form, and a log pane, without a whole main window.
struct Footer {
    QMainWindow window;
    Ui::Kestu ui;
    QTextEdit log;
    Footer()
    {
        ui.setupUi(&window);
        MainUi = &ui;
        Kestu::te = &log;
    }
    ~Footer()
    {
        MainUi = nullptr;
        Kestu::te = nullptr;
    }
};

// Files of a folder tree with their contents, links as "-> target".
QMap<QString, QByteArray> snapshot(const QString &folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        const QFileInfo fi(p);
        const QString rel = QDir(folder).relativeFilePath(p);
        if (fi.isSymLink()) {
            files[rel] = "-> " + fi.symLinkTarget().toUtf8();
        } else if (fi.isDir()) {
            files[rel + "/"] = QByteArray();
        } else {
            QFile f(p);
            f.open(QIODevice::ReadOnly);
            files[rel] = f.readAll();
        }
    }
    return files;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

}  // namespace

class SelfUpdateTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    // the update check
    void decision_data();
    void decision();
    void answerCarriesChecksum();
    void footerCheckOpensWindow();
    void startupCheckAsksWhenSettingTrue_data();
    void startupCheckAsksWhenSettingTrue();
    void failedCheckLeavesFooter_data();
    void failedCheckLeavesFooter();
    void footerCheckDoesNotEndStartupWait();

    // the journal
    void journalMovesAndUndoes();
    void journalSecondUpdateKeepsEarlierCopy();
    void journalRefusesPathsLeavingRoot_data();
    void journalRefusesPathsLeavingRoot();
    void journalDuplicateEntryMovedOnce();

    // the window
    void windowForm();
    void closeBeforeContinueAsksNothing();
};

void SelfUpdateTest::init()
{
    testsupport::useFastTimings();
    DownloadManager::visible = DownloadManager::visible_button_4 = false;
}

void SelfUpdateTest::cleanup() { closeUpdateWindows(); }

// ---- the update check ----

void SelfUpdateTest::decision_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("automatic");
    QTest::addColumn<QString>("setting");
    QTest::addColumn<Decision::Footer>("footer");
    QTest::addColumn<QString>("log");
    QTest::addColumn<Decision::Then>("then");

    using F = Decision::Footer;
    using T = Decision::Then;
    const QString none;
    const QString noNet = "Internet connection could not be established!";
    auto offer = [](const char *version, const char *link = "https://u.test/update.zip", const char *message = "new") {
        return QByteArray("{\"version\": \"") + version + "\", \"link\": \"" + link + "\", \"message\": \"" + message + "\"}";
    };

    QTest::newRow("up to date text") << 200 << QByteArray("<p>Your KESTU is upto date</p>") << false << none << F::NoUpdate << none << T::Nothing;
    QTest::newRow("not upgradable text") << 200 << QByteArray("Your KESTU is not upgradable to current version") << false << none << F::NoUpdate << none << T::Nothing;
    QTest::newRow("up-to-date text inside an offer") << 200 << offer("5", "https://u.test/u.zip", "Your KESTU is upto date") << false << none << F::NoUpdate << none << T::Nothing;
    QTest::newRow("offer, footer button") << 200 << offer("4.5") << false << none << F::Offered << none << T::OpenWindow;
    QTest::newRow("offer, start-up, Update true") << 200 << offer("4.5") << true << "true" << F::Offered << none << T::Ask;
    QTest::newRow("offer, start-up, Update false") << 200 << offer("4.5") << true << "false" << F::Offered << none << T::Nothing;
    QTest::newRow("offer, start-up, no setting") << 200 << offer("4.5") << true << none << F::Offered << none << T::Nothing;
    QTest::newRow("offer, start-up, TRUE") << 200 << offer("4.5") << true << "TRUE" << F::Offered << none << T::Nothing;
    QTest::newRow("4.10 is newer than 4.4") << 200 << offer("4.10") << false << none << F::Offered << none << T::OpenWindow;
    QTest::newRow("4.4.1 is newer") << 200 << offer("4.4.1") << false << none << F::Offered << none << T::OpenWindow;
    QTest::newRow("5 is newer") << 200 << offer("5") << false << none << F::Offered << none << T::OpenWindow;
    QTest::newRow("4.4 is not newer") << 200 << offer("4.4") << false << none << F::NoUpdate << none << T::Nothing;
    QTest::newRow("4.3.9 is older") << 200 << offer("4.3.9") << false << none << F::NoUpdate << none << T::Nothing;
    QTest::newRow("no version number") << 200 << offer("latest") << false << none << F::NoUpdate << none << T::Nothing;
    QTest::newRow("empty link") << 200 << offer("4.5", "") << false << none << F::NoUpdate << none << T::Nothing;
    QTest::newRow("missing link") << 200 << QByteArray(R"({"version": "4.5", "message": ""})") << false << none << F::NoUpdate << none << T::Nothing;
    QTest::newRow("up-to-date sentence in message") << 200 << offer("4.5", "https://u.test/u.zip", "Yes. Your KESTU is upto date.") << false << none << F::NoUpdate << none << T::Nothing;
    QTest::newRow("JSON array") << 200 << QByteArray(R"([{"version": "5", "link": "https://u.test/u.zip"}])") << false << none << F::NoUpdate << none << T::Nothing;
    QTest::newRow("malformed JSON") << 200 << QByteArray(R"({"version": "5", "link": )") << false << none << F::NoUpdate << none << T::Nothing;
    QTest::newRow("text after a NUL byte") << 200 << offer("4.5") + QByteArray("\0trailing", 9) << false << none << F::Offered << none << T::OpenWindow;
    QTest::newRow("301 not followed") << 301 << QByteArray() << true << "true" << F::Unchanged << none << T::Nothing;
    QTest::newRow("302 not followed") << 302 << QByteArray() << false << none << F::Unchanged << none << T::Nothing;
    QTest::newRow("400") << 400 << QByteArray() << false << none << F::Unchanged << noNet << T::Nothing;
    QTest::newRow("404") << 404 << QByteArray() << false << none << F::Unchanged << noNet << T::Nothing;
    QTest::newRow("408") << 408 << QByteArray() << false << none << F::Unchanged << noNet << T::Nothing;
    QTest::newRow("450") << 450 << QByteArray() << false << none << F::Unchanged << noNet << T::Nothing;
    QTest::newRow("500") << 500 << QByteArray() << true << "true" << F::Unchanged << none << T::Nothing;
    QTest::newRow("network error") << 0 << QByteArray() << true << "true" << F::Unchanged << noNet << T::Nothing;
}

void SelfUpdateTest::decision()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, automatic);
    QFETCH(QString, setting);
    QFETCH(Decision::Footer, footer);
    QFETCH(QString, log);
    QFETCH(Decision::Then, then);
    const Decision d = kestu::decideUpdateCheck(status, body, automatic, setting);
    QCOMPARE(d.footer, footer);
    QCOMPARE(d.logLine, log);
    QCOMPARE(d.then, then);
    // Every check releases the start-up wait, answered or not: offline, the window must
    // not stay unseen for a minute.
    QVERIFY(d.endsWait);
}

void SelfUpdateTest::answerCarriesChecksum()
{
    const kestu::UpdateAnswer a = kestu::parseUpdateAnswer(
        R"({"version": "4.5", "link": "https://u.test/u.zip", "message": "", "sha256": " ABCdef01 "})");
    QVERIFY(a.offered);
    QCOMPARE(a.version, QString("4.5"));
    QCOMPARE(a.link, QString("https://u.test/u.zip"));
    QCOMPARE(a.sha256, QString("abcdef01"));
    const QByteArray without = R"({"version": "4.5", "link": "https://u.test/u.zip"})";
    QCOMPARE(kestu::parseUpdateAnswer(without).sha256, QString());
}

void SelfUpdateTest::footerCheckOpensWindow()
{
    testsupport::TempRoot root;
    testsupport::Boxes boxes;
    testsupport::HttpStub stub;
    root.offline(stub.base());
    Footer footer;
    stub.on("/update-binary.php", 200,
            R"({"version": "4.5", "link": "https://u.test/update.zip", "message": "m", "sha256": "ab12"})");
    QPointer<DownloadManager> check = new DownloadManager();
    check->execute_v2("no");
    QTRY_COMPARE(updateWindows().size(), 1);
    KestuUpdate *w = updateWindows().first();
    QCOMPARE(w->link, QString("https://u.test/update.zip"));
    QCOMPARE(w->currentVersion, QString("4.4"));
    QCOMPARE(w->newVersion, QString("4.5"));
    QCOMPARE(w->sha256, QString("ab12"));
    QVERIFY(w->isVisible());
    QCOMPARE(w->windowModality(), Qt::ApplicationModal);
    QVERIFY(!w->parentWidget());
    QVERIFY(boxes.seen.isEmpty());  // the footer button asks nothing
    QVERIFY(!footer.ui.pushButton_4->isHidden());
    QVERIFY(footer.ui.pushButton_36->isHidden());
    QVERIFY(DownloadManager::visible_button_4);
    QVERIFY(!DownloadManager::visible);
    QCOMPARE(stub.requests, QStringList{"/update-binary.php?arch=mac64&version=4.4&in=json"});
    QTRY_VERIFY(check.isNull());  // one check, one answer
}

void SelfUpdateTest::startupCheckAsksWhenSettingTrue_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("press");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("opened");
    QTest::newRow("Update true, Yes") << "true" << "Yes" << true << true;
    QTest::newRow("Update true, No") << "true" << "No" << true << false;
    QTest::newRow("Update true, closed") << "true" << "" << true << false;
    QTest::newRow("Update false") << "false" << "" << false << false;
    QTest::newRow("no setting") << "" << "" << false << false;
}

void SelfUpdateTest::startupCheckAsksWhenSettingTrue()
{
    QFETCH(QString, setting);
    QFETCH(QString, press);
    QFETCH(bool, asked);
    QFETCH(bool, opened);
    testsupport::TempRoot root;
    testsupport::Boxes boxes;
    testsupport::HttpStub stub;
    root.offline(stub.base());
    if (!setting.isEmpty())
        kesstart::_writeSettings("Update", setting);
    if (!press.isEmpty())
        boxes.queue(press);
    Footer footer;
    stub.on("/update-binary.php", 200, R"({"version": "4.5", "link": "https://u.test/update.zip", "message": "m"})");
    QPointer<DownloadManager> check = new DownloadManager();
    check->execute_v2("yes");
    QTRY_VERIFY(check.isNull());
    QCOMPARE(boxes.seen.size(), asked ? 1 : 0);
    if (asked) {
        QCOMPARE(boxes.seen[0].title, QString("Update"));
        QCOMPARE(boxes.seen[0].text,
                 QString("There is an update available, would you like to update KESTU to the latest version"));
    }
    QCOMPARE(updateWindows().size(), opened ? 1 : 0);
    // Whatever the answer, the footer now offers the update.
    QVERIFY(!footer.ui.pushButton_4->isHidden());
    QVERIFY(footer.ui.pushButton_36->isHidden());
}

void SelfUpdateTest::failedCheckLeavesFooter_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("drop");
    QTest::addColumn<bool>("logged");
    QTest::newRow("404") << 404 << false << true;
    QTest::newRow("500") << 500 << false << false;
    QTest::newRow("301") << 301 << false << false;
    QTest::newRow("connection dropped") << 200 << true << true;
}

void SelfUpdateTest::failedCheckLeavesFooter()
{
    QFETCH(int, status);
    QFETCH(bool, drop);
    QFETCH(bool, logged);
    testsupport::TempRoot root;
    testsupport::Boxes boxes;
    testsupport::HttpStub stub;
    root.offline(stub.base());
    Footer footer;
    footer.ui.pushButton_36->show();  // the state of an earlier answer stays
    stub.on("/update-binary.php", testsupport::HttpStub::Answer{status, "Your KESTU is upto date", 0, drop});
    QPointer<DownloadManager> check = new DownloadManager();
    check->execute_v2("yes");
    QTRY_VERIFY(check.isNull());
    QCOMPARE(footer.log.toPlainText(), logged ? QString("Internet connection could not be established!") : QString());
    QVERIFY(footer.ui.pushButton_4->isHidden());
    QVERIFY(!footer.ui.pushButton_36->isHidden());
    QVERIFY(!DownloadManager::visible);
    QVERIFY(!DownloadManager::visible_button_4);
    QVERIFY(updateWindows().isEmpty());
}

void SelfUpdateTest::footerCheckDoesNotEndStartupWait()
{
    // Only the start-up check holds a share of the wait: a footer check answering while
    // another start-up download is out must leave the flag set.
    testsupport::TempRoot root;
    testsupport::Boxes boxes;
    testsupport::HttpStub stub;
    root.offline(stub.base());
    Footer footer;
    stub.on("/update-binary.php", 200, "Your KESTU is upto date");
    root.writeRegistry({});
    Kestu w;
    w.beginJob();  // a download still running
    QPointer<DownloadManager> check = new DownloadManager();
    check->execute_v2("no");
    QTRY_VERIFY(check.isNull());
    QVERIFY(Kestu::wait);
    QCOMPARE(w.pendingJobs, 1);
    w.endJob();
    QVERIFY(!Kestu::wait);
}

// ---- the journal ----

void SelfUpdateTest::journalMovesAndUndoes()
{
    QTemporaryDir tmp;
    const QString root = tmp.path() + "/root";
    const QString aside = root + "/kestu/kestu_del";
    writeFile(root + "/top.txt", "old top");
    writeFile(root + "/a/b/deep.txt", "old deep");
    writeFile(root + "/keep.txt", "untouched");
    QVERIFY(QFile::link("top.txt", root + "/link"));
    const auto before = snapshot(root);

    kestu::MoveJournal journal(root, aside);
    QString reason;
    QVERIFY2(journal.prepare("top.txt", false, &reason), qPrintable(reason));
    QVERIFY(journal.prepare("a/", true));          // an existing folder stays
    QVERIFY(journal.prepare("a/b/deep.txt"));
    QVERIFY(journal.prepare("link"));               // a link is moved as a link
    QVERIFY(journal.prepare("new/dir/fresh.txt"));  // nothing there yet
    QCOMPARE(journal.movedCount(), 3);
    QCOMPARE(readFile(aside + "/top.txt"), QByteArray("old top"));
    QCOMPARE(readFile(aside + "/a/b/deep.txt"), QByteArray("old deep"));
    QVERIFY(QFileInfo(aside + "/link").isSymLink());
    QVERIFY(!QFileInfo::exists(root + "/top.txt"));
    QVERIFY(QFileInfo(root + "/a/b").isDir());

    // The unpack writes its files, the last one only in part.
    writeFile(root + "/top.txt", "new top");
    writeFile(root + "/a/b/deep.txt", "new deep");
    writeFile(root + "/link", "a file now");
    writeFile(root + "/new/dir/fresh.txt", "half");

    QStringList problems;
    QVERIFY2(journal.undo(&problems), qPrintable(problems.join("; ")));
    // Back as it was; the aside folder the journal made is gone again.
    QCOMPARE(snapshot(root), before);
    QCOMPARE(journal.movedCount(), 0);
}

void SelfUpdateTest::journalSecondUpdateKeepsEarlierCopy()
{
    QTemporaryDir tmp;
    const QString root = tmp.path();
    const QString aside = root + "/kestu/kestu_del";
    writeFile(root + "/bin/prog", "second");
    writeFile(aside + "/bin/prog", "first");  // left by an update before this start
    const auto before = snapshot(root);

    {
        kestu::MoveJournal journal(root, aside);
        QVERIFY(journal.prepare("bin/prog"));
        QCOMPARE(readFile(aside + "/bin/prog"), QByteArray("second"));
        writeFile(root + "/bin/prog", "third");
        QVERIFY(journal.undo());
        QCOMPARE(snapshot(root), before);
    }
    {
        kestu::MoveJournal journal(root, aside);
        QVERIFY(journal.prepare("bin/prog"));
        writeFile(root + "/bin/prog", "third");
        journal.commit();
        QCOMPARE(readFile(root + "/bin/prog"), QByteArray("third"));
        QCOMPARE(readFile(aside + "/bin/prog"), QByteArray("second"));
        QVERIFY(!QFileInfo::exists(aside + "/.stash"));
    }
}

void SelfUpdateTest::journalRefusesPathsLeavingRoot_data()
{
    QTest::addColumn<QString>("rel");
    QTest::newRow("parent part") << "../outside.txt";
    QTest::newRow("parent inside") << "a/../../outside.txt";
    QTest::newRow("absolute") << "/etc/passwd";
    QTest::newRow("through a link to outside") << "out/victim.txt";
    QTest::newRow("link to outside as a folder") << "out/";
    QTest::newRow("into the aside folder") << "kestu/kestu_del/x";
    QTest::newRow("the folder holding the aside folder") << "kestu";
    QTest::newRow("empty") << "";
}

void SelfUpdateTest::journalRefusesPathsLeavingRoot()
{
    QFETCH(QString, rel);
    QTemporaryDir tmp;
    const QString root = tmp.path() + "/root";
    const QString outside = tmp.path() + "/outside";
    writeFile(outside + "/victim.txt", "keep me");
    writeFile(tmp.path() + "/outside.txt", "keep me too");
    writeFile(root + "/kestu/kestu_del/x", "aside");
    QVERIFY(QFile::link(outside, root + "/out"));
    const auto rootBefore = snapshot(root);
    const auto outsideBefore = snapshot(tmp.path());

    kestu::MoveJournal journal(root, root + "/kestu/kestu_del");
    QString reason;
    QVERIFY(!journal.prepare(rel, false, &reason));
    QVERIFY(!reason.isEmpty());
    QCOMPARE(snapshot(root), rootBefore);
    QCOMPARE(snapshot(tmp.path()), outsideBefore);
    QCOMPARE(journal.steps(), 0);
}

void SelfUpdateTest::journalDuplicateEntryMovedOnce()
{
    QTemporaryDir tmp;
    const QString root = tmp.path();
    const QString aside = root + "/kestu/kestu_del";
    writeFile(root + "/f.txt", "old");
    kestu::MoveJournal journal(root, aside);
    QVERIFY(journal.prepare("f.txt"));
    writeFile(root + "/f.txt", "new once");
    QVERIFY(journal.prepare("./f.txt"));  // the same path again: the new file stays put
    QCOMPARE(readFile(aside + "/f.txt"), QByteArray("old"));
    QCOMPARE(readFile(root + "/f.txt"), QByteArray("new once"));
    QVERIFY(journal.undo());
    QCOMPARE(readFile(root + "/f.txt"), QByteArray("old"));
}

// ---- the window ----

void SelfUpdateTest::windowForm()
{
    testsupport::TempRoot root;
    KestuUpdate w("https://u.test/update.zip", "4.4", "4.5");
    QCOMPARE(w.objectName(), QString("KestuUpdate"));
    QCOMPARE(w.windowTitle(), QString("KESTU Update"));
    QCOMPARE(w.size(), QSize(355, 150));
    QCOMPARE(w.minimumSize(), w.maximumSize());
    const QRect desktop = QApplication::desktop()->frameGeometry();
    QCOMPARE(w.geometry().topLeft(), QPoint((desktop.width() - 355) / 2, (desktop.height() - 150) / 2));
    QVERIFY(w.testAttribute(Qt::WA_DeleteOnClose));
    QCOMPARE(w.ui->titleLabel->text(), QString("Update KESTU from 4.4 to 4.5"));
    QCOMPARE(w.ui->titleLabel->geometry(), QRect(0, 30, 355, 25));
    QCOMPARE(w.ui->noteLabel->text(), QString("NOTE:KESTU and all other services will be restarted after update"));
    QCOMPARE(w.ui->noteLabel->geometry(), QRect(0, 55, 355, 20));
    QCOMPARE(w.ui->progressBar->geometry(), QRect(5, 80, 345, 25));
    QCOMPARE(w.ui->progressBar->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    QCOMPARE(w.ui->continueButton->text(), QString("Continue"));
    QCOMPARE(w.ui->continueButton->geometry(), QRect(127, 115, 100, 25));
    QVERIFY(w.ui->continueButton->isEnabled());
    QVERIFY(!w.isDownloading->load());
}

void SelfUpdateTest::closeBeforeContinueAsksNothing()
{
    testsupport::TempRoot root;
    testsupport::Boxes boxes;
    QPointer<KestuUpdate> w = new KestuUpdate("https://u.test/update.zip", "4.4", "4.5");
    w->show();
    QVERIFY(w->close());
    QTRY_VERIFY(w.isNull());
    QVERIFY(boxes.seen.isEmpty());
}

QTEST_MAIN(SelfUpdateTest)
#include "test_selfupdate.moc"
