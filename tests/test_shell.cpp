// The window shell: pages, tool panels, dragging, the outside openers and the apps manager.
#include "appsmanager/appsmanager.h"
#include "catalogue/installapp.h"
#include "httpstub.h"
#include "kestu.h"
#include "widgets/placement.h"
#include "kestustart.h"
#include "services/kesstart.h"
#include "testsupport.h"
#include "windowsupport.h"
#include "ui_kestu.h"
#include "cataloguerecord.h"

#include <QApplication>
#include <QFileInfo>
#include <QMouseEvent>
#include <QScreen>
#include <QtTest>

using testsupport::app;

Q_DECLARE_METATYPE(QMargins)

static QJsonObject catalogueEntry(const QString &aid, const QString &name, const QString &group)
{
    // The display name is the same as the name, and a default-constructed QJsonValue is JSON null,
    // so the optional fields are present but null.
    return testsupport::catalogueRecord(aid, name, group,
                                        {{"fullname", name}, {"version", "1"}, {"type", "app"}, {"description", QJsonValue()},
                                         {"mod", QJsonValue()}, {"default", QJsonValue()}, {"quor_php", QJsonValue()},
                                         {"min_kestu", QJsonValue()}});
}

class ShellTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void pageSwitching();
    void toolPanelToggles();
    void dragAndSnapBack();
    void startPositionByFrame_data();
    void startPositionByFrame();
    void placedByItsFrameOnceShown();
    void openersReachTheirPages_data();
    void openersReachTheirPages();
    void appsManagerAfterRefresh();
    void appsManagerNotWhileFirstRunPending();
    void closingAsksToQuit();
    void focusOrder();

private:
    // Members are destroyed in reverse order, so the window goes first and the root last, the same
    // order as in cleanup().
    QScopedPointer<testsupport::TempRoot> root;
    QScopedPointer<testsupport::Boxes> boxes;
    QScopedPointer<Kestu> w;

    // Writes the registry, the catalogue and the service setting before constructing the window,
    // so that start-up already finds them. An empty serviceBase selects the default offline setup;
    // a stub's base sends requests there. With show false the window stays hidden, for tests of
    // what happens before the first show.
    void makeWindow(const QString &serviceBase = QString(), bool show = true)
    {
        // Two php versions make php the one switchable group, while webserver has a single entry;
        // pageSwitching() relies on this with its groupCount of 1. The flag before the name is "1"
        // for PHP 8.1 and "0" for PHP 7.4.
        root->writeRegistry({{"1", app("1", "php81", "app", "php", "8.1", "1", "PHP 8.1")},
                             {"2", app("2", "php74", "app", "php", "7.4", "0", "PHP 7.4")},
                             {"3", app("3", "web", "service", "webserver", "1", "1", "Web")}});
        root->writeCatalogue({{"11", catalogueEntry("1", "php81", "php")}, {"12", catalogueEntry("2", "php74", "php")},
                              {"13", catalogueEntry("4", "php82", "php")}});
        if (serviceBase.isEmpty())
            root->offline();
        else
            root->offline(serviceBase);
        w.reset(testsupport::startUp(new Kestu));
        if (show)
            w->show();
    }
};

void ShellTest::init()
{
    testsupport::useFastTimings();
    root.reset(new testsupport::TempRoot);
    boxes.reset(new testsupport::Boxes);
}

void ShellTest::cleanup()
{
    // A first-run step may have opened the installer, which has no parent.
    for (QWidget *t : QApplication::topLevelWidgets())
        if (qobject_cast<InstallApp *>(t))
            delete t;
    // The window must go before the root, so that its folder still exists while it is being
    // destroyed.
    w.reset();
    boxes.reset();
    root.reset();
}

void ShellTest::pageSwitching()
{
    makeWindow();
    Ui::Kestu *ui = w->ui;
    QCOMPARE(ui->groupCount, 1);
    // Lists every visible page rather than the first one found, so two pages showing at once give
    // "apps,option" and fail the comparison. isVisible() is false for children of a hidden window,
    // so the window has to be shown.
    auto shown = [&]() {
        QStringList v;
        if (ui->scrollArea->isVisible()) v << "apps";
        if (ui->scrollArea_3->isVisible()) v << "option";
        for (int j = 0; j < ui->versionPages.size(); ++j)
            if (ui->versionPages[j]->isVisible()) v << "version" + QString::number(j);
        return v.join(',');
    };
    QCOMPARE(shown(), QString("apps"));
    w->on_pushButton_18_clicked();
    QCOMPARE(shown(), QString("option"));
    w->changeScrollArea(0);
    QCOMPARE(shown(), QString("version0"));
    w->goBack(0);
    QCOMPARE(shown(), QString("option"));
    w->changeScrollArea(0);
    w->on_pushButton_18_clicked();  // from a version page the Option button leads to the apps list
    QCOMPARE(shown(), QString("apps"));
    w->on_pushButton_18_clicked();
    w->on_pushButton_18_clicked();
    QCOMPARE(shown(), QString("apps"));
    w->changeScrollArea(7);  // no such group: nothing changes
    QCOMPARE(shown(), QString("apps"));
}

void ShellTest::toolPanelToggles()
{
    makeWindow();
    // The panel and its settings button share an index; the same setting(1) call first opens the
    // panel and then closes it, and the button's style follows.
    QFrame *panel = w->ui->toolFrames[1];
    QVERIFY(!panel->isVisible());
    w->setting(1);
    QVERIFY(panel->isVisible());
    QVERIFY(w->ui->settingButtons[1]->styleSheet().startsWith("border-style: inset;"));
    w->setting(1);
    QVERIFY(!panel->isVisible());
    QVERIFY(w->ui->settingButtons[1]->styleSheet().startsWith("QPushButton#pushButton_10:Hover"));
    w->setting(99);  // out of range: ignored
}

void ShellTest::dragAndSnapBack()
{
    makeWindow();
    w->move(100, 100);
    // Read back instead of assuming (100, 100), since the window system may place the window
    // elsewhere.
    const QPoint start = w->pos();
    const QPoint grab = start + QPoint(20, 30);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(20, 30), QPointF(20, 30), QPointF(grab), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.data(), &press);
    // With a start of (100, 100) the grab is at (120, 130) and the pointer goes to (170, 170), so
    // the window must end at (150, 140).
    const QPoint to = grab + QPoint(50, 40);
    // A move event carries NoButton as its cause and the held button in the buttons state. The
    // local position stays (20, 30), as under a window that follows the pointer, so only the
    // global position tells how far it went.
    QMouseEvent move(QEvent::MouseMove, QPointF(20, 30), QPointF(20, 30), QPointF(to), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(w.data(), &move);
    QCOMPARE(w->pos(), start + QPoint(50, 40));

    // A double click with the right button must leave the window where it was dragged; only the
    // left one snaps it back.
    QMouseEvent right(QEvent::MouseButtonDblClick, QPointF(5, 5), QPointF(5, 5), QPointF(to), Qt::RightButton,
                      Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(w.data(), &right);
    QCOMPARE(w->pos(), start + QPoint(50, 40));
    QMouseEvent left(QEvent::MouseButtonDblClick, QPointF(5, 5), QPointF(5, 5), QPointF(to), Qt::LeftButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.data(), &left);
    // Back to the start position, frame included.
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    QCOMPARE(w->frameGeometry().left(), available.left());
    QCOMPARE(w->frameGeometry().bottom(), available.bottom());
}

// Positions are those of the frame's top left corner for a window of 315 by 500. For the title bar
// row the framed height is 500 + 56 = 556, and 800 - 556 gives 244; with borders it is 500 + 28 +
// 1 = 529, which gives 271.
void ShellTest::startPositionByFrame_data()
{
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QMargins>("frame");
    QTest::addColumn<QPoint>("position");
    // The case seen: a title bar of 56 on an 800 px screen; the window's top was at 356.
    QTest::newRow("title bar") << QRect(0, 0, 1280, 800) << QMargins(0, 56, 0, 0) << QPoint(0, 244);
    QTest::newRow("title bar and borders") << QRect(0, 0, 1280, 800) << QMargins(1, 28, 1, 1) << QPoint(0, 271);
    QTest::newRow("no frame yet") << QRect(0, 0, 1280, 800) << QMargins() << QPoint(0, 300);
    // The available area still ends at 27 + 773 = 800, so the top offset must be counted in: 800 -
    // 528 = 272.
    QTest::newRow("panel at the top") << QRect(0, 27, 1280, 773) << QMargins(0, 28, 0, 0) << QPoint(0, 272);
    QTest::newRow("dock at the left") << QRect(64, 0, 1216, 800) << QMargins(0, 28, 0, 0) << QPoint(64, 272);
    // Coordinates span all screens: the area ends at 1080 + 1040 = 2120, and 2120 - 530 = 1590.
    QTest::newRow("screen below another") << QRect(0, 1080, 1920, 1040) << QMargins(0, 30, 0, 0)
                                          << QPoint(0, 1590);
    // 480 - 528 would be -48, putting the title bar out of reach, so the position is held at the
    // top of the area.
    QTest::newRow("screen too low: top stays on it") << QRect(0, 0, 800, 480) << QMargins(0, 28, 0, 0)
                                                     << QPoint(0, 0);
}

void ShellTest::startPositionByFrame()
{
    QFETCH(QRect, available);
    QFETCH(QMargins, frame);
    QFETCH(QPoint, position);
    const QSize window(315, 500);
    const QPoint at = kestu::bottomLeftFramePosition(available, frame, window);
    QCOMPARE(at, position);
    const QRect framed(at, QSize(window.width() + frame.left() + frame.right(),
                                 window.height() + frame.top() + frame.bottom()));
    // The row with the low screen is left out, as 528 cannot fit into 480.
    if (framed.height() <= available.height())
        QVERIFY(available.contains(framed));  // footer included
    // Taking the margins off the framed rectangle gives the inner one, from which frameMargins()
    // must find the same margins again.
    QCOMPARE(kestu::frameMargins(framed, framed.marginsRemoved(frame)), frame);
}

void ShellTest::placedByItsFrameOnceShown()
{
    // As at start-up: placed before it is shown, when the frame is not known yet.
    makeWindow(QString(), false);
    w->placeAtStart();
    w->show();
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // The window system may report the frame only after show(), so the corrected position is
    // waited for.
    QTRY_COMPARE(w->frameGeometry().bottom(), available.bottom());
    QCOMPARE(w->frameGeometry().left(), available.left());
    QVERIFY(available.contains(w->frameGeometry()));
    QVERIFY(w->ui->pushButton_7->isVisible());
    // Mapped to global coordinates, because the available area is given in them.
    const QRect footer(w->ui->pushButton_7->mapToGlobal(QPoint()), w->ui->pushButton_7->size());
    QVERIFY(available.contains(footer));

    // Once the user moves it, a late frame does not take it back.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(20, 30), QPointF(20, 30), QPointF(w->pos() + QPoint(20, 30)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.data(), &press);
    w->move(40, 40);
    QCoreApplication::processEvents();
    QCOMPARE(w->pos(), QPoint(40, 40));
}

void ShellTest::openersReachTheirPages_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("address");  // "@" stands for the product site, "~" for the maker's
    QTest::newRow("logo") << "pushButton" << "@/";
    QTest::newRow("support") << "pushButton_7" << "@/support";
    QTest::newRow("localhost") << "pushButton_32" << "http://localhost/";
    QTest::newRow("home") << "pushButton_33" << "http://localhost/kestu";
    QTest::newRow("admin") << "pushButton_34" << "http://localhost/kestu-admin";
    QTest::newRow("docs") << "docsButton" << "@/docs/";
    QTest::newRow("testimonial") << "testimonialButton" << "@/submit_testimonial";
    QTest::newRow("sandbox") << "sandboxButton" << "~/launch-wordpress";
}

void ShellTest::openersReachTheirPages()
{
    QFETCH(QString, button);
    QFETCH(QString, address);
    makeWindow();
    const QString log = root->file("/browser.log");
    // printf repeats its format for every argument, so each one is logged with a "|" after it. A
    // second call or an extra argument would lengthen the log and break the exact comparison
    // below.
    testsupport::writeScript(root->file("/bin/browser"), QString("#!/bin/sh\nprintf '%s|' \"$@\" >> '%1'\n").arg(log).toUtf8());
    // Written after the window was built, so the click has to work with the settings as they are
    // at that moment.
    kesstart::_writeSettings("Browser", root->file("/bin/browser"));
    kesstart::_writeSettings("SiteUrl", "https://site.test");
    kesstart::_writeSettings("MakerSiteUrl", "https://maker.test");
    const QMap<QString, QPushButton *> optionButtons{{"docsButton", w->ui->docsButton},
                                                     {"testimonialButton", w->ui->testimonialButton},
                                                     {"sandboxButton", w->ui->sandboxButton}};
    // The three buttons in the map are reached through the ui members, the others by object name;
    // an unknown name gives null and stops at the check below.
    QPushButton *b = optionButtons.value(button, w->findChild<QPushButton *>(button));
    QVERIFY2(b, qPrintable(button));
    b->click();
    address.replace("@", "https://site.test").replace("~", "https://maker.test");
    QTRY_COMPARE_WITH_TIMEOUT(Kestu::readFile(log), address + "|", 3000);  // one click, one page, one argument
}

void ShellTest::appsManagerAfterRefresh()
{
    testsupport::HttpStub stub;
    stub.on("/apps.php", testsupport::HttpStub::Answer{200, R"({"1": {"aid": "1", "quorname": "php81"}})", 100, false});
    makeWindow(stub.base());
    // Start-up may have asked for the list already, so requests are counted relative to this
    // number.
    const int before = stub.requests.filter("apps.php").size();
    w->on_pushButton_70_clicked("php", "PHP 8.1");
    // The stub's reply needs the event loop, which has not run since the call, so a manager found
    // here would have been opened without waiting.
    QVERIFY(w->findChildren<appsmanager *>().isEmpty());  // not before the refresh has ended
    QTRY_COMPARE(w->findChildren<appsmanager *>().size(), 1);
    QCOMPARE(stub.requests.filter("apps.php").size(), before + 1);  // refreshed whatever its age
    QCOMPARE(Kestu::getJsonObject(root->file("/kestu/json/kestu_apps.json")),
             (QJsonObject{{"1", QJsonObject{{"aid", "1"}, {"quorname", "php81"}}}}));
    const auto managers = w->findChildren<appsmanager *>();
    QCOMPARE(managers.size(), 1);
    appsmanager *m = managers[0];
    QCOMPARE(m->group(), QString("php"));
    QCOMPARE(m->highlight(), QString("PHP 8.1"));
    QCOMPARE(m->windowTitle(), QString("Kestu Applications Manager"));
    QCOMPARE(m->windowModality(), Qt::ApplicationModal);
    QCOMPARE(m->size(), QSize(595, 500));
    // Equal minimum and maximum sizes mean that the user cannot resize the window.
    QCOMPARE(m->minimumSize(), m->maximumSize());
    QVERIFY(m->testAttribute(Qt::WA_DeleteOnClose));
    QVERIFY(w->ui->pushButton_70->isEnabled());
    // isHidden() reads the widget's own hidden state, whatever its parents show.
    QVERIFY(w->ui->app_loading->isHidden());
}

void ShellTest::appsManagerNotWhileFirstRunPending()
{
    testsupport::HttpStub stub;
    makeWindow(stub.base());
    // The two files are written after start-up, so it is the button's handler, not the start, that
    // meets them.
    root->write("/kestu/data/run.txt", "");
    root->write("/kestu/data/run1.txt", "");
    const int before = stub.requests.size();
    w->on_pushButton_70_clicked(QString(), QString());
    QCOMPARE(stub.requests.size(), before);
    QVERIFY(w->findChildren<appsmanager *>().isEmpty());
}

// At file scope because a lambda without captures can still write to it; -1 means that no exit was
// requested.
static int exitCode = -1;

void ShellTest::closingAsksToQuit()
{
    makeWindow();
    auto savedExit = Kestu::exitProcess;
    // Replaced so that quitting records its code instead of ending the test process.
    Kestu::exitProcess = [](int code) { exitCode = code; };
    exitCode = -1;
    // The answer is queued before close(), ready for when the box appears; "No" must leave both
    // the process and the window alive.
    boxes->queue("No");
    w->close();
    QTRY_COMPARE_WITH_TIMEOUT(boxes->seen.size(), 1, 2000);
    QCOMPARE(exitCode, -1);
    QVERIFY(w->isVisible());  // the window never closes by itself
    kesstart::_writeSettings("Close", "true");  // quit without asking
    w->ui->pushButton_3->click();
    QCOMPARE(exitCode, 1);
    // Still the one box from before: the second attempt quit without asking.
    QCOMPARE(boxes->seen.size(), 1);
    Kestu::exitProcess = savedExit;
}

void ShellTest::focusOrder()
{
    makeWindow();
    // QApplication::focusWidget() is null while no window of the application is active, so the
    // window is activated first and the focus waited for.
    w->activateWindow();
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), static_cast<QWidget *>(w->ui->pushButton), 2000);
    // With a switchable group the close, minimise and logo buttons lead to the Option button.
    QCOMPARE(w->ui->pushButton->nextInFocusChain(), static_cast<QWidget *>(w->ui->pushButton_18));
    w->on_pushButton_18_clicked();  // the Option page: focus on its button, then the page's buttons in order
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), static_cast<QWidget *>(w->ui->pushButton_18), 2000);
    QCOMPARE(w->ui->pushButton_18->nextInFocusChain(), static_cast<QWidget *>(w->ui->installAppsButton));
    QCOMPARE(w->ui->installAppsButton->nextInFocusChain(), static_cast<QWidget *>(w->ui->changeVersionButtons[0]));
    QCOMPARE(w->ui->changeVersionButtons[0]->nextInFocusChain(), static_cast<QWidget *>(w->ui->settingsButton));
    // Back to the apps list, where the tool panels are, before opening one.
    w->on_pushButton_18_clicked();
    w->setting(0);  // an open tool panel takes the focus to its row's settings button
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), static_cast<QWidget *>(w->ui->settingButtons[0]), 2000);
}

QTEST_MAIN(ShellTest)
#include "test_shell.moc"
