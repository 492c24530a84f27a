// The apps manager window: its pages in group order, the open page, the highlight blink,
// the end of a job and closing while a page is busy.
#include "appsmanager/apps.h"
#include "appsmanager/appsmanager.h"
#include "appsmanager/appsmodel.h"
#include "appsmanager/ui_apps.h"
#include "common/timing.h"
#include "httpstub.h"
#include "testsupport.h"
#include "programstate.h"
#include "windowsupport.h"
#include "cataloguerecord.h"
#include "waitfor.h"

#include <QBuffer>
#include <QApplication>
#include <QScrollBar>
#include <QtConcurrent>
#include <QtTest>

// The three null fields read as empty strings, so by default a record has no marks and no minimum
// version. The "App " prefix is what the highlight tests search for.
static QJsonObject record(const QString &aid, const QString &quorname, const QString &group)
{
    return testsupport::catalogueRecord(aid, quorname, group,
                                        {{"fullname", "App " + quorname}, {"type", "service"}, {"default", QJsonValue()},
                                         {"quor_php", QJsonValue()}, {"min_kestu", QJsonValue()}});
}

// Counts how often a widget's style sheet becomes a given text.
class StyleCounter : public QObject
{
public:
    // The filter sees the widget's events before the widget does. The counter has to live as long
    // as the counting is needed, since Qt drops a filter that is destroyed.
    StyleCounter(QWidget *w, const QString &sheet) : sheet(sheet) { w->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        // StyleChange arrives after the new sheet is set, so styleSheet() already returns the new
        // text.
        if (e->type() == QEvent::StyleChange && static_cast<QWidget *>(o)->styleSheet() == sheet)
            ++count;
        // False passes the event on, so watching does not change how the widget behaves.
        return false;
    }

private:
    QString sheet;
};

// Encodes a plain picture of the given size in memory, so the stub can serve a real PNG and the
// shown size tells how it was scaled.
static QByteArray png(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A label without a picture gives a null pixmap, whose size is 0 by 0.
static QSize shown(QLabel *label) { return label->pixmap(Qt::ReturnByValue).size(); }

// QIcon has no comparison, so icons are compared by the pixels they render at 16 by 16.
static QImage iconImage(const QIcon &icon) { return icon.pixmap(16, 16).toImage(); }

class AppsManagerTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void groupOrder_data();
    void groupOrder();
    void pagesInOrder();
    void openPage_data();
    void openPage();
    void emptyCatalogue();
    void flagsKeepTheirObject();
    void imagesOneAtATime();
    void imageFaults();
    void highlightBlinksThreeTimes();
    void highlightWithoutMatch();
    void closingDuringBlinkIsSafe();
    void enableEndsAJob();
    void closeWhenIdle();
    void closeBusyAnswerNo();
    void closeBusyRealBoxEscape();
    void closeBusyAnswerYesWaitsForTasks();

private:
    QScopedPointer<testsupport::TempRoot> root;
    QScopedPointer<testsupport::Boxes> boxes;
    // Ids count up from 10 across the groups: {"php", "libraries"} with one app each gives "10"
    // for php0 and "11" for libraries0. QJsonObject sorts its keys as text, and ids of two digits
    // keep the given order, where "10" would come before "2".
    void writeGroups(const QStringList &groups, int perGroup = 1)
    {
        QJsonObject cat;
        int aid = 10;
        for (const QString &g : groups)
            for (int i = 0; i < perGroup; ++i, ++aid)
                cat[QString::number(aid)] = record(QString::number(aid), g + QString::number(i), g);
        root->writeCatalogue(cat);
    }
    // A pool task that runs while the flag is set and then takes a little longer to return.
    static void busyTask(std::shared_ptr<std::atomic_bool> flag, std::shared_ptr<std::atomic_bool> returned)
    {
        // Clearing the flag is the only way to end this loop, so a test that starts the task has
        // to see the flag cleared before it finishes.
        while (flag->load())
            QThread::msleep(2);
        // The delay leaves a span in which the flag is already down but the task still runs.
        // `returned` is set last, so it marks the real end.
        QThread::msleep(80);
        returned->store(true);
    }
};

void AppsManagerTest::init()
{
    root.reset(new testsupport::TempRoot);
    boxes.reset(new testsupport::Boxes);
    root->offline();
    // The intervals are global and set anew for each test, so a test may change them without
    // affecting the next.
    kestu::timing::blinkTickMs = 20;
    kestu::timing::blinkStepMs = 10;
    testsupport::resetProgramState();
}

void AppsManagerTest::cleanup()
{
    boxes.reset();
    root.reset();
}

// The names are given as first seen in the catalogue. With all six present the order is fixed, but
// a missing group does more than close the gap: without webserver, libraries moves from last to
// first. Groups without a rank keep the order in which they were seen.
void AppsManagerTest::groupOrder_data()
{
    QTest::addColumn<QStringList>("firstSeen");
    QTest::addColumn<QStringList>("pages");
    QTest::newRow("all ranked present")
        << QStringList{"php", "libraries", "webserver", "mysql", "utilities", "mongodb"}
        << QStringList{"webserver", "mysql", "php", "mongodb", "utilities", "libraries"};
    QTest::newRow("webserver missing") << QStringList{"mysql", "libraries", "php", "utilities", "mongodb"}
                                       << QStringList{"libraries", "mysql", "php", "mongodb", "utilities"};
    QTest::newRow("only php") << QStringList{"php"} << QStringList{"php"};
    QTest::newRow("php and libraries") << QStringList{"php", "libraries"} << QStringList{"libraries", "php"};
    QTest::newRow("mongodb before php") << QStringList{"mongodb", "php"} << QStringList{"php", "mongodb"};
    QTest::newRow("three, mongodb last rank") << QStringList{"mongodb", "utilities", "webserver"}
                                              << QStringList{"webserver", "utilities", "mongodb"};
    QTest::newRow("none ranked") << QStringList{"b", "a"} << QStringList{"b", "a"};
    QTest::newRow("empty") << QStringList() << QStringList();
}

void AppsManagerTest::groupOrder()
{
    QFETCH(QStringList, firstSeen);
    QTEST(kestu::apps::orderGroups(firstSeen), "pages");
}

void AppsManagerTest::pagesInOrder()
{
    writeGroups({"php", "libraries", "webserver", "mysql", "utilities", "mongodb"});
    appsmanager m(nullptr, QString(), QString());
    QCOMPARE(m.objectName(), QString("appsmanager"));
    QCOMPARE(m.windowTitle(), QString("MainWindow"));
    QCOMPARE(m.ui->toolbox->parentWidget(), &m);
    QCOMPARE(m.ui->toolbox->geometry(), QRect(0, 0, 590, 500));
    QStringList titles;
    for (int i = 0; i < m.ui->toolbox->count(); ++i)
        titles << m.ui->toolbox->itemText(i);
    // The page titles are display names, not the group names: "mysql" is shown as "MySQL".
    QCOMPARE(titles, QStringList({"Webserver", "MySQL", "PHP", "MongoDB", "Utilities", "Libraries"}));
    QCOMPARE(m.pageCount, 6);
    const QVector<Apps *> pages = m.pages();
    QCOMPARE(pages.size(), 6);
    QCOMPARE(pages[5]->group, QString("libraries"));
    // One flag exists for each group. The keys come sorted by name and so differ from the order of
    // the pages.
    QCOMPARE(pages[5]->ui->appCount, 1);
    QCOMPARE(appsmanager::isDownloading.keys(),
             QStringList({"libraries", "mongodb", "mysql", "php", "utilities", "webserver"}));
}

void AppsManagerTest::openPage_data()
{
    QTest::addColumn<QString>("group");
    QTest::addColumn<int>("current");
    QTest::newRow("php") << "php" << 2;
    // An unknown or empty group falls back to the first page.
    QTest::newRow("no such page") << "nginx" << 0;
    QTest::newRow("empty") << "" << 0;
}

void AppsManagerTest::openPage()
{
    QFETCH(QString, group);
    QFETCH(int, current);
    writeGroups({"webserver", "mysql", "php", "libraries"});
    appsmanager m(nullptr, group, QString());
    QCOMPARE(m.ui->toolbox->currentIndex(), current);
    const QImage right = iconImage(QIcon(":/img/images/right.png"));
    const QImage down = iconImage(QIcon(":/img/images/down.png"));
    // If both pictures failed to load they would be equal, and the icon checks below would pass
    // without proving anything.
    QVERIFY(right != down);
    for (int i = 0; i < m.pageCount; ++i)
        QCOMPARE(iconImage(m.ui->toolbox->itemIcon(i)), i == current ? right : down);
    // Another page opened by the user moves the arrow.
    m.ui->toolbox->setCurrentIndex(3);
    for (int i = 0; i < m.pageCount; ++i)
        QCOMPARE(iconImage(m.ui->toolbox->itemIcon(i)), i == 3 ? right : down);
}

void AppsManagerTest::emptyCatalogue()
{
    {
        // The inner scope destroys this window before the catalogue is written and the second
        // window is built.
        appsmanager m(nullptr, "php", QString());  // no catalogue file
        QCOMPARE(m.ui->toolbox->count(), 0);
        QCOMPARE(m.pageCount, 0);
    }
    QJsonObject r = record("1", "x", "");
    // A record without a group still gets its page, under an empty group name.
    r.remove("group_type");
    root->writeCatalogue({{"1", r}});
    appsmanager m(nullptr, QString(), QString());
    QCOMPARE(m.ui->toolbox->count(), 1);
    QCOMPARE(m.ui->groups, QVector<QString>{QString()});
    QCOMPARE(m.pages()[0]->ui->appCount, 1);
}

// A running task holds the flag by shared pointer. A new window therefore has to clear the flag in
// place; putting a new object into the map would leave the task watching one that nobody changes
// any more.
void AppsManagerTest::flagsKeepTheirObject()
{
    writeGroups({"php"});
    const auto held = appsmanager::busyFlag("php");
    held->store(true);
    appsmanager m(nullptr, QString(), QString());
    QCOMPARE(appsmanager::isDownloading.value("php").get(), held.get());  // a task holding it still sees it
    QVERIFY(!held->load());
    QCOMPARE(m.pages()[0]->busyFlag().get(), held.get());
}

void AppsManagerTest::imagesOneAtATime()
{
    testsupport::HttpStub stub;
    root->offline(stub.base());
    using Answer = testsupport::HttpStub::Answer;
    stub.on("/kestu/appimages/webserver2.png", Answer{200, png(200, 200), 40});
    stub.on("/kestu/appimages/webserver1.png", Answer{404, "no", 40});
    stub.on("/kestu/appimages/webserver0.png", Answer{200, png(50, 100), 40});
    stub.on("/kestu/appimages/libraries0.png", Answer{200, png(10, 10)});
    writeGroups({"webserver", "libraries"}, 3);
    appsmanager m(nullptr, QString(), QString());
    Apps *page = m.pages()[0];
    // Names descend, so the card at index 0 is webserver2 and its picture is asked for first.
    QCOMPARE(page->ui->appNames, QVector<QString>({"webserver2", "webserver1", "webserver0"}));
    // imageIndex reaches 3 when all three cards have been dealt with, failures included.
    QTRY_COMPARE_WITH_TIMEOUT(page->imageIndex, 3, 5000);
    // 200 by 200 is scaled down to fit 100 by 100, while 50 by 100 already fits and keeps its
    // shape. The 404 in between shows an error picture with a longer side of 25 and does not stop
    // the queue.
    QCOMPARE(shown(page->ui->imageLabels[0]), QSize(100, 100));
    const QSize error = shown(page->ui->imageLabels[1]);
    QCOMPARE(std::max(error.width(), error.height()), 25);
    QCOMPARE(shown(page->ui->imageLabels[2]), QSize(50, 100));

    QCOMPARE(stub.requests, QStringList({"/kestu/appimages/webserver2.png", "/kestu/appimages/webserver1.png",
                                         "/kestu/appimages/webserver0.png"}));  // none for the libraries page
    // Each request may arrive only after the one before it was answered.
    for (int i = 1; i < stub.log.size(); ++i)
        QVERIFY2(stub.log[i].arrivedMs >= stub.log[i - 1].answeredMs, "image downloads overlap");
    // The libraries page shows a built-in picture, scaled with its proportions kept.
    const QPixmap libraries = QPixmap(":/icons/images/libraries.png").scaled(100, 100, Qt::KeepAspectRatio);
    QCOMPARE(shown(m.pages()[1]->ui->imageLabels[0]), libraries.size());
}

// Three ways to go wrong: a body that is too large gets the error picture, a body that is no image
// leaves the label empty, and a name with a space and "#" must be encoded to be found at all.
void AppsManagerTest::imageFaults()
{
    testsupport::HttpStub stub;
    root->offline(stub.base());
    QJsonObject cat{{"1", record("1", "big", "mysql")}, {"2", record("2", "a b#c", "mysql")},
                    {"3", record("3", "text", "mysql")}};
    root->writeCatalogue(cat);
    stub.on("/kestu/appimages/big.png", 200, QByteArray(2 * 1024 * 1024, 'x'));  // over the cap
    stub.on("/kestu/appimages/a%20b%23c.png", 200, png(100, 100));
    stub.on("/kestu/appimages/text.png", 200, "not a picture");
    appsmanager m(nullptr, QString(), QString());
    Apps *page = m.pages()[0];
    // Descending order puts "text" at 0, "big" at 1 and "a b#c" at 2, which the label checks below
    // rely on.
    QCOMPARE(page->ui->appNames, QVector<QString>({"text", "big", "a b#c"}));
    QTRY_COMPARE_WITH_TIMEOUT(page->imageIndex, 3, 5000);
    QVERIFY(page->ui->imageLabels[0]->pixmap(Qt::ReturnByValue).isNull());  // empty, not the loading picture
    QCOMPARE(shown(page->ui->imageLabels[1]).width(), 25);
    QCOMPARE(shown(page->ui->imageLabels[2]), QSize(100, 100));
    QVERIFY(stub.requests.contains("/kestu/appimages/a%20b%23c.png"));
}

void AppsManagerTest::highlightBlinksThreeTimes()
{
    // With eight cards of 200 pixels the one at index 6 starts at least 1200 pixels down, far
    // outside a window 500 high, so the page has to scroll to it.
    writeGroups({"php"}, 8);
    appsmanager m(nullptr, QString(), "App php1");
    m.resize(595, 500);
    m.show();
    Apps *page = m.pages()[0];
    const int card = page->ui->appFullNames.indexOf("App php1");
    QCOMPARE(card, 6);  // descending folder names: php7 ... php0
    QVERIFY(page->blinkTimer);
    QFrame *frame = page->ui->cardFrames[card];
    // Counting changes to the blinkOn sheet counts the blinks, even those that fall between two
    // looks at the frame.
    StyleCounter on(frame, kestu::apps::style::blinkOn);
    // The visible area is taken in the coordinates of the scrolled contents, starting at the
    // scroll bar's value. Before the layout has run the frame is still at y 0, which would look
    // like being in view, hence the first condition.
    auto inView = [page, frame]() {
        const QRect visible(QPoint(0, page->ui->scrollArea->verticalScrollBar()->value()),
                            page->ui->scrollArea->viewport()->size());
        return frame->y() > 0 && visible.contains(frame->geometry().center());
    };
    QTRY_VERIFY_WITH_TIMEOUT(inView(), 1000);
    QTRY_VERIFY_WITH_TIMEOUT(!page->blinkTimer->isActive(), 5000);
    QCOMPARE(page->blinkCount, 3);
    QCOMPARE(on.count, 3);
    QCOMPARE(frame->styleSheet(), QString(kestu::apps::style::blinkOff));
    QCOMPARE(frame->objectName(), QString("appsframe"));
    // The highlighted card's bar starts 5 pixels further right and is 5 narrower, so its right
    // edge stays at 580.
    QCOMPARE(page->ui->progressBars[card]->geometry(), QRect(15, 160, 565, 25));
    QCOMPARE(page->findChildren<QTimer *>().size(), 1);
    QVERIFY(page->ui->cardFrames[0]->styleSheet().isEmpty());  // only the highlighted card blinked
    QVERIFY(inView());
    // A fourth blink would have begun by the next tick and ended with its steps.
    testsupport::waitfor::pastTick(kestu::timing::blinkTickMs + 3 * kestu::timing::blinkStepMs);
    QCOMPARE(on.count, 3);
}

// A name that matches no card must not start a timer on any page.
void AppsManagerTest::highlightWithoutMatch()
{
    writeGroups({"php", "libraries"}, 2);
    appsmanager m(nullptr, QString(), "App nothing");
    for (Apps *page : m.pages()) {
        QVERIFY(!page->blinkTimer);
        QVERIFY(page->findChildren<QTimer *>().isEmpty());
    }
}

void AppsManagerTest::closingDuringBlinkIsSafe()
{
    // A longer step keeps the card lit long enough to be caught, and leaves a step pending when
    // the window closes.
    kestu::timing::blinkStepMs = 60;
    writeGroups({"php", "mysql"}, 3);
    QPointer<appsmanager> m = new appsmanager(nullptr, QString(), "App php1");
    m->setAttribute(Qt::WA_DeleteOnClose);
    m->show();
    // The php page is the second one, and its cards are php2, php1 and php0, so php1 is at index
    // 1.
    Apps *page = m->pages()[1];
    QFrame *frame = page->ui->cardFrames[1];
    QTRY_COMPARE_WITH_TIMEOUT(frame->styleSheet(), QString(kestu::apps::style::blinkOn), 3000);
    QVERIFY(m->close());
    QTRY_VERIFY(m.isNull());
    // The blink's pending step and the next tick would have run by now.
    testsupport::waitfor::pastTick(qMax(kestu::timing::blinkTickMs, kestu::timing::blinkStepMs));
}

void AppsManagerTest::enableEndsAJob()
{
    writeGroups({"php"}, 5);
    appsmanager m(nullptr, QString(), QString());
    Apps *page = m.pages()[0];
    // No job runs in this test, so the state that one would leave, a card count, locked cards,
    // half-filled bars and a set flag, is put in place by hand.
    page->cardCount = 5;
    for (int i = 0; i < 5; ++i) {
        page->ui->cardFrames[i]->setEnabled(false);
        page->ui->progressBars[i]->show();
        page->ui->progressBars[i]->setValue(40);
    }
    appsmanager::busyFlag("php")->store(true);
    page->enable();
    for (int i = 0; i < 5; ++i) {
        QVERIFY(page->ui->cardFrames[i]->isEnabled());
        QVERIFY(page->ui->progressBars[i]->isHidden());
        QCOMPARE(page->ui->progressBars[i]->value(), 0);
    }
    QVERIFY(!appsmanager::isDownloading.value("php")->load());

    // Reading a missing entry with operator[] would add a null pointer to the map, and later loops
    // over the flags would run into it.
    appsmanager::isDownloading.remove("php");
    page->enable();
    QVERIFY(!appsmanager::isDownloading.contains("php"));  // no entry added
}

void AppsManagerTest::closeWhenIdle()
{
    writeGroups({"php", "mysql"});
    QPointer<appsmanager> m = new appsmanager(nullptr, QString(), QString());
    m->setAttribute(Qt::WA_DeleteOnClose);
    m->show();
    QVERIFY(m->close());
    QTRY_VERIFY(m.isNull());
    // With no page busy the window closes without a question.
    QVERIFY(boxes->seen.isEmpty());
}

// The refusal has to change nothing: the window stays open, the flag stays set, no page is told to
// stop and the task goes on.
void AppsManagerTest::closeBusyAnswerNo()
{
    writeGroups({"php", "mysql"});
    appsmanager m(nullptr, QString(), QString());
    m.show();
    const auto flag = appsmanager::busyFlag("mysql");
    flag->store(true);
    auto returned = std::make_shared<std::atomic_bool>(false);
    auto *watcher = new QFutureWatcher<void>(m.pages()[1]);
    watcher->setFuture(QtConcurrent::run(&AppsManagerTest::busyTask, flag, returned));
    m.pages()[1]->trackTask(watcher);

    boxes->queue("No");
    QVERIFY(!m.close());
    QCOMPARE(boxes->seen.size(), 1);
    QCOMPARE(boxes->seen[0].title, QString("Downloading is in progress."));
    QCOMPARE(boxes->seen[0].text, QString("If you close downloaded data will be lost.Do you want to close?"));
    QVERIFY(m.isVisible());
    QVERIFY(flag->load());
    QVERIFY(!m.pages()[1]->isStopping());
    // A stop that was only posted would take effect here, so the flag is checked a second time
    // afterwards.
    testsupport::waitfor::readyEvents();  // what the refused close posted
    QVERIFY(flag->load());
    QVERIFY(watcher->isRunning());
    // The task loops until its flag falls, so it is released and waited for before the window and
    // the page that owns the watcher are destroyed.
    flag->store(false);
    watcher->waitForFinished();
}

void AppsManagerTest::closeBusyRealBoxEscape()
{
    boxes.reset();  // the real box, answered with Escape
    writeGroups({"php"});
    appsmanager m(nullptr, QString(), QString());
    m.show();
    appsmanager::busyFlag("php")->store(true);
    QString seenTitle;
    // close() blocks in the box's own event loop, so the key press is set up beforehand and runs
    // from inside that loop. The title stays empty if no box is open.
    QTimer::singleShot(50, [&seenTitle]() {
        QWidget *box = QApplication::activeModalWidget();
        if (box) {
            seenTitle = box->windowTitle();
            QTest::keyClick(box, Qt::Key_Escape);
        }
    });
    QVERIFY(!m.close());
    QCOMPARE(seenTitle, QString("Downloading is in progress."));
    QVERIFY(m.isVisible());
    QVERIFY(appsmanager::isDownloading.value("php")->load());
}

// After Yes the window hides and all flags fall, but it may be destroyed only once the task has
// returned, since the task can outlast its flag by 80 ms.
void AppsManagerTest::closeBusyAnswerYesWaitsForTasks()
{
    writeGroups({"php", "mysql", "libraries"});
    QPointer<appsmanager> m = new appsmanager(nullptr, QString(), QString());
    m->setAttribute(Qt::WA_DeleteOnClose);
    m->show();
    const auto flag = appsmanager::busyFlag("mysql");
    flag->store(true);
    appsmanager::busyFlag("php")->store(true);
    auto returned = std::make_shared<std::atomic_bool>(false);
    Apps *page = m->pages()[1];
    auto *watcher = new QFutureWatcher<void>(page);
    watcher->setFuture(QtConcurrent::run(&AppsManagerTest::busyTask, flag, returned));
    page->trackTask(watcher);
    bool returnedBeforeDestroyed = false;
    // The lambda refers to local variables, so the window has to be gone before the test ends; the
    // wait for m to turn null sees to that.
    connect(m.data(), &QObject::destroyed, [&]() { returnedBeforeDestroyed = returned->load(); });

    boxes->queue("Yes");
    QVERIFY(!m->close());  // not yet: the task is still returning
    QVERIFY(m->isHidden());
    // Two groups are busy, but the question comes once for the whole window.
    QCOMPARE(boxes->seen.size(), 1);
    // qAsConst keeps the loop from detaching the shared container, so it reads the flags
    // themselves.
    for (const auto &f : qAsConst(appsmanager::isDownloading))
        QVERIFY(!f->load());
    QVERIFY(page->isStopping());
    QVERIFY(page->isStopping());
    QVERIFY(m->pages()[0]->isStopping());  // every page of the window stops
    QTRY_VERIFY_WITH_TIMEOUT(m.isNull(), 5000);
    // `returned` was already set when the window was destroyed, so the deletion did wait for the
    // task.
    QVERIFY(returnedBeforeDestroyed);
    QCOMPARE(boxes->seen.size(), 1);  // asked once
}

QTEST_MAIN(AppsManagerTest)
#include "test_appsmanager.moc"
