// Names from the catalogue, the registry, a descriptor or a server answer are shown as they
// are written, in every place they reach: one table of places, each fed a name that would be
// markup if the place took it for rich text. A long name is cut with "…" where it has a place
// of fixed width, and its tool tip stays within the screen.
#include "appsmanager/apps.h"
#include "appsmanager/ui_apps.h"
#include "catalogue/kestuupdate.h"
#include "catalogue/updatenoticebox.h"
#include "catalogue/updatenotices.h"
#include "widgets/fonts.h"
#include "common/log.h"
#include "widgets/modal.h"
#include "widgets/plaintext.h"
#include "kestu.h"
#include "services/kesstart.h"
#include "testsupport.h"
#include "ui_kestu.h"
#include "cataloguerecord.h"
#include "waitfor.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStyleOptionButton>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QTextList>
#include <QToolTip>
#include <QTextEdit>
#include <QtMath>
#include <QtTest>

using testsupport::app;

namespace {

// Qt takes this text for rich text when it is left to guess. A place that renders it shows no
// tags, so the result differs from the literal text and the row fails.
const QString kEvil = QStringLiteral("<b>Evil</b><img src=x>");

// What a reader sees of a text in a widget of that format.
QString shown(const QString &text, Qt::TextFormat format)
{
    // AutoText is settled by the same Qt function a label uses, so the answer follows what the
    // widget would really do with this text.
    const bool rich = format == Qt::RichText || (format == Qt::AutoText && Qt::mightBeRichText(text));
    if (!rich)
        return text;
    // Going through a document drops the tags and resolves the entities: <b>Evil</b> comes out as
    // Evil.
    QTextDocument doc;
    doc.setHtml(text);
    return doc.toPlainText();
}

QString shown(const QLabel *label) { return shown(label->text(), label->textFormat()); }

// What a reader sees of a button's text: "&&" shows as "&", a lone "&" marks a shortcut.
QString shown(const QAbstractButton *button)
{
    const QString text = button->text();
    QString seen;
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i) != '&')
            seen += text.at(i);
        else if (i + 1 < text.size() && text.at(i + 1) == '&')
            seen += text.at(++i);
    }
    return seen;
}
QString shownTip(const QWidget *w) { return shown(w->toolTip(), Qt::AutoText); }  // tool tips guess

QJsonObject catalogueRecord(const QString &aid, const QString &name, const QString &fullname, const QString &version)
{
    // The description is the markup text in every record, which is what puts it on the second line
    // of the app card.
    return testsupport::catalogueRecord(aid, name, "webserver",
                                        {{"fullname", fullname}, {"version", version}, {"description", kEvil},
                                         {"default", "1"}});
}

// The text a message box shows, as it runs.
QString shownInBox(const std::function<void()> &run)
{
    // Stays empty when no message box comes up, so a box that is never shown fails the comparison
    // as well.
    QString seen;
    // The handler answers in place of a user, so run() comes back by itself. It holds a reference
    // to the local above and therefore must be removed before this function returns.
    kestu::modal::setHandler([&seen](QDialog *d) {
        if (auto *box = qobject_cast<QMessageBox *>(d))
            seen = shown(box->text(), box->textFormat());
        return int(QMessageBox::Ok);
    });
    run();
    kestu::modal::setHandler({});
    return seen;
}

const QString kEllipsis(QChar(0x2026));

// Names as a catalogue may send them, by row name.
QList<QPair<QString, QString>> names()
{
    QString words;
    while (words.size() < 300)
        words += "Server ";
    QString unbroken;
    while (unbroken.size() < 300)
        unbroken += "Longname";
    QString markup;
    while (markup.size() < 300)
        markup += "<b>x</b>&amp;";
    return {{"short", "Apache 2.4"},
            {"short markup", "<b>x</b>"},
            {"300 characters", unbroken.left(300)},
            {"300 with spaces", words.left(300)},
            {"300 of markup", markup.left(300)}};
}

// The lines a tool tip shows, as a reader sees them.
QStringList tipLines(const QString &tip) { return shown(tip, Qt::AutoText).replace(QChar::Nbsp, ' ').split('\n'); }

// The room a tool tip's text has on the primary screen.
int tipRoom() { return QGuiApplication::primaryScreen()->availableGeometry().width() - 16; }

// Whether the tool tip, shown at the middle of the screen for `widget`, stays on the screen.
QString tipRunsOff(const QString &tip, QWidget *widget)
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QToolTip::showText(screen.center(), tip, widget);
    QWidget *label = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == "qtooltip_label" && w->isVisible())
            label = w;
    if (!label)
        return "no tool tip shown";
    const QRect at = label->frameGeometry();
    QToolTip::hideText();
    return screen.contains(at) ? QString() : QString("the tip at %1,%2 %3x%4 runs off the %5 wide screen")
                                                   .arg(at.x()).arg(at.y()).arg(at.width()).arg(at.height())
                                                   .arg(screen.width());
}

// What a shown update notice offers: its text's list items, widths and tool tip.
struct Notice {
    QStringList items;  // the list items as a reader sees them
    int textWidth = 0, room = 0;
    QRect box;
    QString toolTip;
};

}  // namespace

class PlainTextTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { kestu::installFonts(); }  // names are measured in the program's fonts
    void init();
    void cleanup();
    void places_data();
    void places();
    void plainToolTip_data();
    void plainToolTip();
    void linesWithin_data();
    void linesWithin();
    void longNames_data();
    void longNames();

private:
    QScopedPointer<testsupport::TempRoot> root;
};

void PlainTextTest::init()
{
    root.reset(new testsupport::TempRoot);
    root->offline();
}

void PlainTextTest::cleanup()
{
    // The pane is a local of places() and is gone by now, so a later log line must not reach it.
    // This also runs when a check failed and left the test early.
    Kestu::te = nullptr;
    kestu::modal::setHandler({});
    root.reset();
}

// Columns: the place, and what it must show (its text written where the place puts it).
void PlainTextTest::places_data()
{
    // The row names steer the test: places() compares them as text, so a renamed row takes another
    // branch or ends in "no such place".
    QTest::addColumn<QString>("expected");
    QTest::newRow("log pane") << kEvil + " Installed";
    QTest::newRow("log pane, a line kept before the pane was there") << kEvil + " Installed";
    QTest::newRow("log pane, lines after a plain one") << "first\n" + kEvil;
    QTest::newRow("message box") << kEvil + " could not start";
    QTest::newRow("message box shown without waiting") << kEvil + " could not start";
    QTest::newRow("message box that chose rich text") << "Evil";  // the program's own markup stays markup
    QTest::newRow("main window row name") << kEvil;
    QTest::newRow("main window row tool tip") << kEvil + "\n2.4" + kEvil;  // the cut name's full text
    QTest::newRow("main window update tool tip") << "Update to: 9" + kEvil;
    QTest::newRow("app card title") << kEvil;
    QTest::newRow("app card text") << "Version: 9" + kEvil + "\n" + kEvil;
    QTest::newRow("self-update window title") << "Update KESTU from 4.4 to " + kEvil;
}

void PlainTextTest::places()
{
    QFETCH(QString, expected);
    const QString place = QTest::currentDataTag();
    QTextEdit pane;
    pane.setReadOnly(true);  // as the main window's
    QString seen;

    if (place.startsWith("log pane")) {
        // The order matters here: the line is logged while there is no pane, then the pane is set,
        // and only then are the kept lines written out.
        if (place.contains("kept before")) {
            kestu::log(kEvil + " Installed");
            Kestu::te = &pane;
            kestu::showPendingLog();
        } else {
            Kestu::te = &pane;
            if (place.contains("after a plain one"))
                kestu::log("first");
            // Only the row "lines after a plain one" contains "after", and it expects the bare
            // name on the second line; the other row reaching this expects " Installed" behind it.
            kestu::log(place.contains("after") ? kEvil : kEvil + " Installed");
        }
        seen = pane.toPlainText();
    } else if (place == "message box") {
        seen = shownInBox([] { kestu::modal::warning(nullptr, "Error", kEvil + " could not start"); });
    } else if (place == "message box shown without waiting") {
        seen = shownInBox([] {
            // shownInBox() takes its handler away as soon as this returns, so the box has to reach
            // the handler within the call.
            kestu::modal::show(new QMessageBox(QMessageBox::Critical, "Error", kEvil + " could not start"), nullptr);
        });
    } else if (place == "message box that chose rich text") {
        seen = shownInBox([] {
            QMessageBox box;
            box.setTextFormat(Qt::RichText);
            box.setText("<b>Evil</b>");
            kestu::modal::exec(&box);
        });
    } else if (place.startsWith("main window")) {
        // Registry and catalogue share the id 9 but differ in version, 2.4 against 9, which is
        // what makes the row offer an update.
        root->writeRegistry({{"9", app("9", "apache", "service", "webserver", "2.4" + kEvil, "1", kEvil)}});
        root->writeCatalogue({{"9", catalogueRecord("9", "apache", "Apache", "9" + kEvil)}});
        QMainWindow window;
        Ui::Kestu ui;
        ui.setupUi(&window);
        // A failed comparison leaves the function, so the [0] accesses below are not reached
        // without a row.
        QCOMPARE(ui.appCount, 1);
        if (place.endsWith("row name")) {
            // A literal name cut to <b>Ev… passes the test below, because without the ellipsis it
            // is a beginning of the full text. A rendered one would begin with Evil and not pass.
            seen = shown(ui.nameLabels[0]);
            // Too long for the row, it is cut: what shows is the name's literal beginning.
            if (seen.endsWith(QChar(0x2026)) && kEvil.startsWith(seen.chopped(1)))
                seen = kEvil;
        }
        else if (place.endsWith("row tool tip"))
            seen = shownTip(ui.nameLabels[0]);
        else
            seen = shownTip(ui.updateButtons[0]);
    } else if (place.startsWith("app card")) {
        root->writeCatalogue({{"7", catalogueRecord("7", "web", kEvil, "9" + kEvil)}});
        QWidget page;
        Ui_Apps form;
        form.setupUi(&page, "webserver");
        QCOMPARE(form.appCount, 1);
        // The title is the first label directly inside the frame; the search does not go deeper,
        // so labels in nested widgets cannot be taken for it.
        if (place.endsWith("title"))
            seen = shown(form.cardFrames[0]->findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly).first());
        else
            seen = shown(form.infoLabels[0]);
    } else if (place == "self-update window title") {
        // Has no parent to delete it, hence the delete at the end of the branch.
        auto *w = new KestuUpdate("https://updates.example/u.zip", "4.4", kEvil);
        const auto labels = w->findChildren<QLabel *>();
        for (const QLabel *l : labels)
            if (l->text().startsWith("Update KESTU"))
                seen = shown(l);
        delete w;
    } else {
        QFAIL("no such place");
    }
    QCOMPARE(seen, expected);
}

// Columns: a text, and whether the tool tip keeps it as it is.
void PlainTextTest::plainToolTip_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("unchanged");
    QTest::newRow("plain") << "8.1.2" << true;
    // A bracket that opens no tag is not taken for markup by Qt, so the text needs no change.
    QTest::newRow("a lone angle bracket") << "1 < 2" << true;
    QTest::newRow("markup") << kEvil << false;
    // The reader has to see the five characters &amp; and not a lone ampersand, so the entity
    // itself must be escaped along with the tags.
    QTest::newRow("entities and a tag") << "<i>a</i> &amp; b" << false;
    // HTML folds two blanks into one, so an escaped text has to protect them in some way.
    QTest::newRow("spaces kept") << "<b>a</b>  b" << false;
}

void PlainTextTest::plainToolTip()
{
    QFETCH(QString, text);
    QFETCH(bool, unchanged);
    const QString tip = kestu::plainToolTip(text);
    QCOMPARE(tip == text, unchanged);
    // Whatever was done to the text, the reader must get the original back. No-break spaces are
    // turned into blanks first, since they are an accepted way of keeping the spacing.
    QCOMPARE(shown(tip, Qt::AutoText).replace(QChar::Nbsp, ' '), text);
}

void PlainTextTest::linesWithin_data()
{
    QTest::addColumn<QString>("name");
    for (const auto &n : names())
        QTest::newRow(qPrintable(n.first)) << n.second;
}

// Each line fits; the breaks fall at spaces where the text has them, else between characters,
// and nothing of the text is lost. For rich text only a run Qt cannot wrap is broken.
void PlainTextTest::linesWithin()
{
    QFETCH(QString, name);
    const QFont font = QToolTip::font();
    const int width = 200;
    const QStringList lines = kestu::linesWithin(font, name, width);
    const QFontMetrics fm(font);
    for (const QString &line : lines) {
        QVERIFY2(!line.isEmpty(), qPrintable(lines.join('|')));
        QVERIFY2(fm.horizontalAdvance(line) <= width, qPrintable(line));
    }
    QCOMPARE(lines.join(name.contains(' ') ? " " : ""), name);
    QCOMPARE(lines.size() > 1, fm.horizontalAdvance(name) > width);
    QCOMPARE(kestu::linesWithin(font, "first\nsecond", width), QStringList({"first", "second"}));

    const QStringList runs = kestu::runsWithin(font, name, width);
    QCOMPARE(runs.join(""), name);
    for (const QString &line : runs) {
        QVERIFY2(!line.isEmpty(), qPrintable(runs.join('|')));
        QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, line);
        for (int from = 0, to; from < line.size(); from = to) {
            to = breaks.toNextBoundary();
            QVERIFY2(fm.horizontalAdvance(line.mid(from, to - from)) <= width, qPrintable(line.mid(from, to - from)));
        }
    }
    // A name Qt can wrap at its spaces, or at its tags' slashes, is left whole.
    QCOMPARE(runs.size() > 1, !name.contains(' ') && !name.contains('/') && fm.horizontalAdvance(name) > width);
}

void PlainTextTest::longNames_data()
{
    QTest::addColumn<QString>("place");
    QTest::addColumn<QString>("name");
    for (const char *place : {"main window row", "app card title", "update notice", "auto-start box",
                              "blocked tool tip", "blocked tool tip after a job"})
        for (const auto &n : names())
            QTest::newRow(qPrintable(QString(place) + ", " + n.first)) << QString(place) << n.second;
}

// Every place a name has a fixed width in: the text shown fits, cut with "…" when the name is
// too long, and then the tool tip holds the whole name in lines that stay on the screen. The
// tool tip of an app that needs a newer program names it in full and stays on the screen too.
void PlainTextTest::longNames()
{
    QFETCH(QString, place);
    QFETCH(QString, name);
    QString text;     // what the place shows of the name, as a reader sees it
    int need = 0;     // the width that text takes
    int room = 0;     // the width the place has
    QString toolTip;  // the place's tool tip
    QString whole;    // what the tool tip of a cut name holds
    QWidget *tipOwner = nullptr;
    QScopedPointer<QWidget> keep;

    if (place == "main window row") {
        root->writeRegistry({{"9", app("9", "apache", "service", "webserver", "2.4", "1", name)}});
        root->writeCatalogue({{"9", catalogueRecord("9", "apache", "Apache", "2.4")}});
        auto *window = new QMainWindow;
        keep.reset(window);
        Ui::Kestu ui;
        ui.setupUi(window);
        QLabel *label = ui.nameLabels.value(0);
        QVERIFY(label);
        QCOMPARE(label->textFormat(), Qt::PlainText);
        text = label->text();
        need = label->fontMetrics().horizontalAdvance(text);
        room = label->contentsRect().width();
        toolTip = label->toolTip();
        whole = name + "\n2.4";
        tipOwner = label;
        if (text == name)
            QCOMPARE(tipLines(toolTip), QStringList{"2.4"});  // a whole name's tip is its version
    } else if (place == "app card title") {
        root->writeCatalogue({{"7", catalogueRecord("7", "web", name, "1.0")}});
        auto *page = new QWidget;
        keep.reset(page);
        Ui_Apps form;
        form.setupUi(page, "webserver");
        QCOMPARE(form.appCount, 1);
        QLabel *title = form.cardFrames[0]->findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly).first();
        QCOMPARE(title->textFormat(), Qt::PlainText);
        text = title->text();
        need = title->fontMetrics().horizontalAdvance(text);
        room = title->contentsRect().width();
        toolTip = title->toolTip();
        whole = name;
        tipOwner = title;
    } else if (place == "update notice") {
        root->writeCatalogue({{"1", catalogueRecord("1", "web", name, "2.0")}});
        root->writeRegistry({{"1", app("1", "web", "service", "webserver", "1.0", "1", name)}});
        // Told of 1.0 before: 2.0 is news.
        root->writeJson("/kestu/data/updates",
                        {{"1", QJsonObject{{"aid", "1"}, {"name", "web"}, {"fullname", name},
                                           {"group_type", "webserver"}, {"version", "1.0"}, {"notified_version", "1.0"},
                                           {"mod", "1"}, {"notified", "1"}, {"installed", "1"}}}});
        Notice notice;
        kestu::modal::setHandler([&notice](QDialog *d) {
            d->show();
            testsupport::waitfor::readyEvents();
            auto *label = d->findChild<QLabel *>("qt_msgbox_label");
            if (!label)
                return int(QMessageBox::Ok);
            QTextDocument doc;
            doc.setDefaultFont(label->font());
            doc.setDocumentMargin(0);  // as the label's own document
            doc.setHtml(label->text());
            notice.room = label->contentsRect().width();
            doc.setTextWidth(notice.room);
            notice.textWidth = qCeil(doc.idealWidth());
            for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
                if (b.textList())
                    notice.items << b.text();
            notice.box = d->frameGeometry();
            notice.toolTip = label->toolTip();
            return int(QMessageBox::Ok);
        });
        QVERIFY(!kestu::notices::showStartAlert());
        QCOMPARE(notice.items.size(), 1);
        QVERIFY2(QGuiApplication::primaryScreen()->geometry().contains(notice.box), "the box runs off the screen");
        const QString mark = "   New!";
        QVERIFY2(notice.items[0].endsWith(mark), qPrintable(notice.items[0]));
        text = notice.items[0].chopped(mark.size());
        need = notice.textWidth;
        room = notice.room;
        toolTip = notice.toolTip;
        whole = name;
    } else if (place == "auto-start box") {
        // Beside a short name, as a stack lists them.
        root->writeRegistry({{"1", app("1", "web", "service", "webserver", "2.4", "1", name)},
                             {"2", app("2", "mariadb", "service", "mysql", "10.11", "1", "MariaDB")}});
        auto *window = new kesstart;
        keep.reset(window);
        window->show();
        testsupport::waitfor::readyEvents();
        const QVector<QCheckBox *> boxes = window->ui->autostartBoxes;
        QCOMPARE(boxes.size(), 2);
        const QRect inside = window->ui->groupBox->contentsRect();
        for (const QCheckBox *b : boxes)
            QVERIFY2(inside.contains(b->geometry()), qPrintable(QString("%1 at %2,%3 %4x%5 in %6 wide")
                                                                    .arg(shown(b)).arg(b->x()).arg(b->y())
                                                                    .arg(b->width()).arg(b->height())
                                                                    .arg(inside.width())));
        QCOMPARE(shown(boxes[1]), QString("MariaDB"));
        // Styled as the window's other boxes once measured.
        QCOMPARE(boxes[0]->palette().window().color(), window->ui->checkBox->palette().window().color());
        QCheckBox *box = boxes[0];
        text = shown(box);
        need = box->fontMetrics().horizontalAdvance(text);
        QStyleOptionButton option;
        option.initFrom(box);
        option.text = box->text();
        room = box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box).width();
        toolTip = box->toolTip();
        whole = name;
        tipOwner = box;
    } else if (place.startsWith("blocked tool tip")) {
        QJsonObject record = catalogueRecord("7", "web", name, "2.0");
        record["min_kestu"] = "9";
        root->writeCatalogue({{"7", record}});
        QPushButton *button = nullptr;
        if (place.endsWith("after a job")) {
            // Installed at 1.0, so Update is offered but blocked; a job's refresh sets its tip anew.
            root->writeRegistry({{"7", app("7", "web", "service", "webserver", "1.0", "1", name)}});
            auto *page = new Apps("webserver", QString());
            keep.reset(page);
            button = page->ui->updateButtons[0];
            button->setToolTip(QString());
            page->refreshCards(kestu::apps::Refresh::Update);
        } else {
            auto *page = new QWidget;
            keep.reset(page);
            Ui_Apps form;
            form.setupUi(page, "webserver");
            QCOMPARE(form.appCount, 1);
            button = form.installButtons[0];
        }
        QVERIFY(!button->isEnabled());
        toolTip = button->toolTip();
        QVERIFY2(toolTip.endsWith(" requires <b>KESTU 9</b> <br> Please update KESTU to the latest version"),
                 qPrintable(toolTip));
        whole = name + " requires KESTU 9\nPlease update KESTU to the latest version";
        tipOwner = button;
    } else {
        QFAIL("no such place");
    }

    QVERIFY2(need <= room, qPrintable(QString("%1 wide in %2").arg(need).arg(room)));
    if (!place.startsWith("blocked tool tip")) {
        if (text == name) {
            if (place != "main window row")
                QVERIFY2(toolTip.isEmpty(), qPrintable(toolTip));
            return;
        }
        // Cut: the name's literal beginning, then "…"; the tool tip holds it all.
        QVERIFY2(text.endsWith(kEllipsis) && text.size() >= 5, qPrintable(text));
        QVERIFY2(name.startsWith(text.chopped(1)), qPrintable(text));
    }
    const QStringList lines = tipLines(toolTip);
    QCOMPARE(lines.join("").remove(' '), QString(whole).remove('\n').remove(' '));
    // A tip of a name's lines holds each within the screen; the program's own markup wraps at
    // its spaces besides, so for it the tip as shown tells.
    const QFontMetrics fm(QToolTip::font());
    if (!place.startsWith("blocked tool tip"))
        for (const QString &line : lines)
            QVERIFY2(fm.horizontalAdvance(line) <= tipRoom(), qPrintable(line));
    QScopedPointer<QLabel> anchor(tipOwner ? nullptr : new QLabel);
    const QString off = tipRunsOff(toolTip, tipOwner ? tipOwner : anchor.data());
    QVERIFY2(off.isEmpty(), qPrintable(off));
}

QTEST_MAIN(PlainTextTest)
#include "test_plaintext.moc"
