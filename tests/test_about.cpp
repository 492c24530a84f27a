// The About and credits windows: their build, closing, body drag, the home-page link
// and how the main window opens them.
#include "kestu.h"
#include "kestustart.h"
#include "services/kesstart.h"
#include "testsupport.h"
#include "windowsupport.h"
#include "ui_kestu.h"
#include "window/about.h"

#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTextDocument>
#include <QtTest>

namespace {
// Lets the tests compare the words a label shows without tying them to its markup.
QString plain(const QString &rich)
{
    QTextDocument d;
    d.setHtml(rich);
    return d.toPlainText();
}

// `buttons` is what is held down after the event: left for a press or a move, none for a release.
// The changed button is left for press and release, but a move changes none, hence NoButton there.
// An ignored event goes on to the parent widgets, as real mouse input does.
void send(QWidget *target, QEvent::Type type, const QPoint &local, Qt::MouseButtons buttons)
{
    const QPoint global = target->mapToGlobal(local);
    QMouseEvent e(type, local, global, type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                  Qt::NoModifier);
    QApplication::sendEvent(target, &e);
}

// Presses on `grab` at `at`, moves the pointer by `by`, releases.
void drag(QWidget *grab, const QPoint &at, const QPoint &by)
{
    // Each event is handled before the next is built, and global positions are worked out at
    // sending. With `by` (30, 17), the move lands 30, 17 from the press; if the window followed,
    // the release then maps to 60, 34 from it. So a window that also moved on release would end in
    // the wrong place.
    send(grab, QEvent::MouseButtonPress, at, Qt::LeftButton);
    send(grab, QEvent::MouseMove, at + by, Qt::LeftButton);
    send(grab, QEvent::MouseButtonRelease, at + by, Qt::NoButton);
}
}  // namespace

// Qt Test calls init() and cleanup() around each test, and around each data row, so every run gets
// a new root and an empty record of boxes.
class AboutTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void aboutWindow();
    void creditsWindow();
    void closeButtonsHide();
    void dragByBody();
    void homePageLinkOpensBrowser();
    void mainWindowOpensThem_data();
    void mainWindowOpensThem();

private:
    QScopedPointer<testsupport::TempRoot> root;
    QScopedPointer<testsupport::Boxes> boxes;
};

void AboutTest::init()
{
    testsupport::useFastTimings();
    // reset() builds the new object before it deletes an old one, and the old destructor would
    // clear the root just set. This works because cleanup() has already left both pointers empty;
    // the same holds for the modal handler in `boxes`.
    root.reset(new testsupport::TempRoot);
    boxes.reset(new testsupport::Boxes);
}

void AboutTest::cleanup()
{
    boxes.reset();
    root.reset();
}

void AboutTest::aboutWindow()
{
    About a;
    QCOMPARE(a.objectName(), QString("About"));
    QCOMPARE(a.windowTitle(), QString("About"));
    QCOMPARE(a.size(), QSize(389, 225));
    // Equal minimum and maximum sizes mean the user cannot resize the window, which the fixed
    // geometries below rely on.
    QCOMPARE(a.minimumSize(), a.maximumSize());
    QVERIFY(!(a.windowFlags() & Qt::FramelessWindowHint));  // keeps the system frame
    QCOMPARE(a.styleSheet(), QString("background-color:rgb(35, 35, 31);\n\n"));

    QCOMPARE(a.centralWidget(), a.ui->centralWidget);
    QCOMPARE(a.ui->centralWidget->objectName(), QString("centralWidget"));
    QCOMPARE(a.findChild<QFrame *>("frame"), a.ui->frame);
    QCOMPARE(a.ui->frame->geometry(), QRect(2, 35, 385, 188));
    QCOMPARE(a.findChild<QLabel *>("label_2"), a.ui->label_2);
    QCOMPARE(a.ui->label_2->geometry(), QRect(10, 0, 80, 151));
    // pixmap() returns a pointer that is null when no image is set, so it is tested before it is
    // followed.
    QVERIFY(a.ui->label_2->pixmap() && !a.ui->label_2->pixmap()->isNull());
    QVERIFY(a.ui->label_2->hasScaledContents());
    QCOMPARE(a.findChild<QPushButton *>("pushButton"), a.ui->pushButton);
    QCOMPARE(a.ui->pushButton->geometry(), QRect(355, 5, 25, 25));
    QVERIFY(a.ui->pushButton->text().isEmpty());
    QVERIFY(!a.ui->pushButton->icon().isNull());
    QCOMPARE(a.ui->label->geometry(), QRect(35, 5, 60, 25));
    QCOMPARE(plain(a.ui->label->text()), QString("About"));
    QVERIFY(a.logo && a.logo->parent() == &a && a.logo->pixmap() && !a.logo->pixmap()->isNull());
    QCOMPARE(a.logo->geometry(), QRect(8, 8, 20, 20));

    QCOMPARE(a.findChild<QLabel *>("description"), a.ui->description);
    QCOMPARE(a.ui->description->geometry(), QRect(120, 0, 251, 181));
    const QStringList lines = plain(a.ui->description->text()).split('\n');
    // The blank entries are part of the check: they are the empty lines of the shown text. A
    // mismatch ends the test here, so lines[3], the version line, exists when it is read below.
    QCOMPARE(lines, (QStringList{"", "Quorvelline KESTU", "", "Version: 4.4", "", "Build on July 01 2024.", "",
                                 "KESTU is a stack of Apache, MySQL, PHP,", "Perl and Python.", "", ""}));
    // The shown version is written into the text; it must match the program's.
    QCOMPARE(lines[3], "Version: " + QString(kestu::programVersion()));
}

void AboutTest::creditsWindow()
{
    credits c;
    QCOMPARE(c.objectName(), QString("Credits"));
    QCOMPARE(c.windowTitle(), QString("Credits"));
    QCOMPARE(c.size(), QSize(495, 187));
    QCOMPARE(c.minimumSize(), c.maximumSize());
    QVERIFY(c.windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(c.windowFlags() & Qt::Window);
    QCOMPARE(c.styleSheet(), QString("background-color:rgb(35,31,31)"));
    QCOMPARE(c.title->text(), QString("Credits"));
    QCOMPARE(c.closeButton->geometry(), QRect(465, 5, 25, 25));
    QVERIFY(c.closeButton->isFlat() && !c.closeButton->icon().isNull());
    QCOMPARE(c.frame->geometry(), QRect(2, 35, 490, 150));
    QVERIFY(c.logo->pixmap() && !c.logo->pixmap()->isNull());

    // The rectangles are x, y, width and height inside `frame`, not inside the window. The labels
    // are looked up by object name below the frame, so a renamed label or one moved out of the
    // frame fails as well.
    const QList<QPair<const char *, QRect>> placed = {
        {"label", {105, 20, 241, 21}},  {"label_2", {10, 0, 80, 150}},  {"label_3", {105, 35, 100, 16}},
        {"label_4", {105, 55, 100, 16}}, {"label_6", {105, 75, 100, 16}}, {"label_7", {105, 90, 241, 31}},
        {"label_8", {175, 110, 51, 31}}};
    for (const auto &p : placed) {
        auto *l = c.frame->findChild<QLabel *>(p.first);
        QVERIFY2(l, p.first);
        QCOMPARE(l->geometry(), p.second);
    }
    QVERIFY(c.label_2->pixmap() && !c.label_2->pixmap()->isNull());
    QCOMPARE(plain(c.label->text()), QString("Quorvelline KESTU has been created by:"));
    QCOMPARE(plain(c.label_7->text()), QString("For more informations, visit our home page:"));
    QCOMPARE(plain(c.label_8->text()), QString("KESTU"));

    // The authors are the team's areas, each with the team's address as tooltip.
    for (QLabel *author : {c.label_3, c.label_4, c.label_6}) {
        QVERIFY(!author->text().isEmpty());
        QVERIFY2(author->toolTip().startsWith("The Kestu team") && author->toolTip().contains("@"),
                 qPrintable(author->toolTip()));
        QCOMPARE(author->styleSheet(), QString("font-size:11px; font-weight:600; color:rgb(27,79,114);"));
        QVERIFY2(author->sizeHint().width() <= author->width(), qPrintable(author->text()));  // not cut off
    }
}

void AboutTest::closeButtonsHide()
{
    // Owns the windows made below and deletes them at the end of the test. It is never shown
    // itself; the windows are top-level and can be visible without it.
    QWidget parent;
    auto *a1 = new About(&parent);
    auto *a2 = new About(&parent);
    QPointer<About> p1(a1), p2(a2);
    a1->show();
    a2->show();
    QTest::mouseClick(a1->ui->pushButton, Qt::LeftButton);
    QVERIFY(!a1->isVisible());
    QVERIFY(a2->isVisible());  // each closes on its own
    // Carries out any pending deleteLater() now. Without this a window that deletes itself on
    // closing would still be there, and the QPointer check would pass too early.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(p1 && p2);  // hidden, not deleted

    auto *c = new credits(&parent);
    QPointer<credits> pc(c);
    c->show();
    // Press and release are sent apart because a full click could not tell which of the two closes
    // the window.
    QTest::mousePress(c->closeButton, Qt::LeftButton);
    QVERIFY(c->isVisible());  // closes on release
    QTest::mouseRelease(c->closeButton, Qt::LeftButton);
    QVERIFY(!c->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(pc);
}

void AboutTest::dragByBody()
{
    About a;
    credits c;
    struct Case {
        QMainWindow *window;
        QWidget *grab;
        bool moves;
    };
    // Labels, frames and the central widget must drag their window; the close buttons must not, as
    // a press on them is meant for the button.
    const QList<Case> cases = {{&a, a.ui->description, true}, {&a, a.ui->label, true},
                               {&a, a.ui->label_2, true},     {&a, a.ui->centralWidget, true},
                               {&a, a.ui->pushButton, false}, {&c, c.label, true},
                               {&c, c.label_3, true},         {&c, c.label_7, true},
                               {&c, c.frame, true},           {&c, c.title, true},
                               {&c, c.closeButton, false}};
    for (const Case &k : cases) {
        k.window->show();
        // The position is read only once the window is on screen, since showing it may still place
        // it. It is read anew for each case because the two windows are shared and earlier cases
        // have moved them.
        QVERIFY(QTest::qWaitForWindowExposed(k.window));
        const QPoint before = k.window->pos();
        drag(k.grab, QPoint(5, 5), QPoint(30, 17));
        // Names the failing case, such as "About/description" followed by the class of the grabbed
        // widget; several of the checks would otherwise look alike.
        const QString what = k.window->objectName() + "/" + k.grab->objectName() + k.grab->metaObject()->className();
        if (k.moves)
            QVERIFY2(k.window->pos() == before + QPoint(30, 17), qPrintable(what));
        else
            QVERIFY2(k.window->pos() == before, qPrintable(what));
        k.window->hide();
    }
}

void AboutTest::homePageLinkOpensBrowser()
{
    const QString record = root->file("/opened");
    const QString browser = root->file("/bin/browser");
    testsupport::writeScript(browser, "#!/bin/sh\nprintf '%s' \"$1\" > \"" + record.toUtf8() + "\"\n");
    kesstart::_writeSettings("Browser", browser);
    kesstart::_writeSettings("SiteUrl", "https://site.example/");
    credits c;
    c.show();
    QVERIFY(QTest::qWaitForWindowExposed(&c));
    // Click on the link text itself.
    const QPoint onLink(c.label_8->contentsRect().left() + 6, c.label_8->height() / 2);
    QTest::mouseClick(c.label_8, Qt::LeftButton, Qt::NoModifier, onLink);
    // The browser's shell makes the file before it writes it: wait for what it writes.
    auto opened = [&record]() {
        QFile f(record);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    QTRY_COMPARE_WITH_TIMEOUT(opened(), QString("https://site.example/"), 5000);
}

void AboutTest::mainWindowOpensThem_data()
{
    QTest::addColumn<QString>("button");
    QTest::newRow("About") << "about";
    QTest::newRow("credits") << "credits";
}

void AboutTest::mainWindowOpensThem()
{
    QFETCH(QString, button);
    // The registry and the closed service address are in place before the main window is made, so
    // its start-up finds one installed web server and waits for no real network.
    root->writeRegistry({{"1", testsupport::app("1", "web", "service", "webserver", "1", "1", "Web")}});
    root->offline();
    Kestu w;
    testsupport::startUp(w);
    w.show();
    QPushButton *b = button == "about" ? w.ui->aboutButton : w.ui->creditsButton;
    QVERIFY(b);
    // Looks among the direct children of the main window only, so a window opened without it as
    // parent is not counted. The list holds QMainWindow, the base both window types share.
    auto opened = [&]() -> QList<QMainWindow *> {
        QList<QMainWindow *> l;
        if (button == "about")
            for (About *a : w.findChildren<About *>(QString(), Qt::FindDirectChildrenOnly))
                l << a;
        else
            for (credits *c : w.findChildren<credits *>(QString(), Qt::FindDirectChildrenOnly))
                l << c;
        return l;
    };
    // click() calls the button directly and not through mouse input, so the second request gets
    // through although the first window is modal and blocks the main window for the user.
    b->click();
    b->click();
    const QList<QMainWindow *> windows = opened();
    QCOMPARE(windows.size(), 2);  // a new window for each request
    for (QMainWindow *win : windows) {
        QVERIFY(win->isVisible());
        QCOMPARE(win->windowModality(), Qt::WindowModal);
    }
}

// Makes the QApplication that widgets need, then runs the test slots in the order they are
// declared.
QTEST_MAIN(AboutTest)
#include "test_about.moc"
