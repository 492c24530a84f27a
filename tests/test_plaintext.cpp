// Names from the catalogue, the registry, a descriptor or a server answer are shown as they
// are written, in every place they reach: one table of places, each fed a name that would be
// markup if the place took it for rich text.
#include "appsmanager/ui_apps.h"
#include "catalogue/kestuupdate.h"
#include "common/log.h"
#include "common/modal.h"
#include "common/plaintext.h"
#include "kestu.h"
#include "testsupport.h"
#include "ui_kestu.h"
#include "cataloguerecord.h"

#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTextDocument>
#include <QTextEdit>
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

}  // namespace

// Puts one markup-like name into each place that shows names and compares what a reader would see
// with the literal text. places_data() lists the places with their expected text, and places()
// picks the way to fill a place by the row's name, gathers the visible text in one string and
// compares it once at the end. plainToolTip() checks the helper for tool tips by itself. Each row
// gets its own temporary root, and cleanup() undoes the program-wide log pane and box handler.
class PlainTextTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void places_data();
    void places();
    void plainToolTip_data();
    void plainToolTip();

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

QTEST_MAIN(PlainTextTest)
#include "test_plaintext.moc"
