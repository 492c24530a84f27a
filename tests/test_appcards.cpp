// App cards on a page: the widgets of every card, what they carry, and what a page does
// with unreadable files.
#include "appsmanager/apps.h"
#include "appsmanager/appsmanager.h"
#include "appsmanager/appsmodel.h"
#include "appsmanager/ui_apps.h"
#include "cardrecords.h"
#include "testsupport.h"
#include "programstate.h"

#include <QJsonObject>
#include <QtTest>

using kestu::apps::ButtonView;
using namespace testsupport::cards;

// init() and cleanup() run around each test, so files written by one test never reach the next.
class AppCardsTest : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        root.reset(new testsupport::TempRoot);
        root->offline();  // images go to a closed local port
    }
    void cleanup() { root.reset(); }
    void catalogueTextIsNotMarkup();
    void unreadableFiles();
    void pageWidgets();

private:
    QScopedPointer<testsupport::TempRoot> root;
};

void AppCardsTest::catalogueTextIsNotMarkup()
{
    // The minimum "9" is above kProgram, which is what makes the Install tip appear and lets its
    // escaping be checked.
    QJsonObject r = record("7", "web", "webserver", "1<2", "1", "9");
    r["description"] = "<img src=x> & <b>bold</b>";
    r["fullname"] = "<i>Web</i>";
    const kestu::AppsModel m = kestu::apps::buildModel({}, {{"7", r}}, "webserver", "https://img.test", kProgram);
    const kestu::apps::CardView v = kestu::apps::cardView(m, 0, "webserver");
    // Info is rich text with tags of its own, so only the catalogue's strings are escaped: version
    // "1<2" becomes "1&lt;2" while the <b> around it stays.
    QCOMPARE(v.info, QString("<b>Version: 1&lt;2</b><br/>&lt;img src=x&gt; &amp; &lt;b&gt;bold&lt;/b&gt;"));
    QCOMPARE(v.install.toolTip, QString("&lt;i&gt;Web&lt;/i&gt; requires <b>KESTU 9</b> <br> Please update KESTU to "
                                        "the latest version"));

    // The title is shown as plain text.
    root->writeCatalogue({{"7", r}});
    // The catalogue has to be on disk before setupUi, which builds the cards from it.
    QWidget page;
    Ui_Apps form;
    form.setupUi(&page, "webserver");
    // The title is found by position, as the first label directly on the frame; a label created
    // before it would break this lookup.
    const auto labels = form.cardFrames[0]->findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly);
    QCOMPARE(labels[0]->text(), QString("<i>Web</i>"));
    // text() returns the same string in any format, so the format needs its own check: a QLabel
    // left on Qt::AutoText would take "<i>Web</i>" for rich text and show it in italics.
    QCOMPARE(labels[0]->textFormat(), Qt::PlainText);
}

// A registry that does not parse counts as nothing installed, and the catalogue's cards still
// appear. A catalogue that parses but is an array gives a page without cards.
void AppCardsTest::unreadableFiles()
{
    root->write("/kestu/data/apps", "{ not json");
    root->writeCatalogue({{"7", record("7", "web", "webserver")}});
    QWidget page;
    Ui_Apps form;
    form.setupUi(&page, "webserver");
    QCOMPARE(form.appCount, 1);
    QVERIFY(form.installedAids.isEmpty());
    QCOMPARE(form.installButtons[0]->text(), QString("Install"));

    root->write("/kestu/json/kestu_apps.json", "[]");
    QWidget page2;
    Ui_Apps form2;
    form2.setupUi(&page2, "webserver");
    QCOMPARE(form2.appCount, 0);
    QVERIFY(form2.cardFrames.isEmpty());
    // Even without cards the scroll area must have its contents widget.
    QVERIFY(form2.scrollArea->widget() == form2.scrollAreaWidgetContents);
}

void AppCardsTest::pageWidgets()
{
    root->writeRegistry({{"1", member("1", "php", "8.1", "1", "1")}, {"2", member("2", "php", "7.4", "1", "0")}});
    root->writeCatalogue({{"1", record("1", "php81", "php", "8.1")},
                          {"2", record("2", "php74", "php", "7.4")},
                          {"3", record("3", "php56", "php", "5.6")}});
    // The program state is global, so it is reset before the page is built; only then does the
    // check of DefaultPhp below speak for this page.
    testsupport::resetProgramState();
    Apps page("php", QString());
    Ui_Apps *ui = page.ui;
    QCOMPARE(page.objectName(), QString("Apps"));
    QCOMPARE(page.size(), QSize(631, 500));
    QCOMPARE(page.windowTitle(), QString("Kestu Application Manager"));
    QCOMPARE(ui->scrollArea->size(), QSize(610, 290));
    QCOMPARE(ui->scrollArea->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(ui->scrollArea->parentWidget()->objectName(), QString("panel_apps"));
    QCOMPARE(DefaultPhp, QString("1"));

    QCOMPARE(ui->appCount, 3);
    // Index k has to address the same card in every list, so all must have one entry per card,
    // even for buttons that are hidden.
    for (const int size : {ui->infoLabels.size(), ui->installButtons.size(), ui->updateButtons.size(),
                           ui->defaultButtons.size(), ui->removeButtons.size(), ui->progressBars.size(),
                           ui->cardFrames.size(), ui->imageLabels.size()})
        QCOMPARE(size, 3);
    for (int k = 0; k < 3; ++k) {
        QFrame *frame = ui->cardFrames[k];
        QCOMPARE(ui->formLayout->itemAt(k, QFormLayout::LabelRole)->widget(), frame);
        // Equal minimum and maximum sizes fix the card, which the absolute positions of its
        // children rely on.
        QCOMPARE(frame->minimumSize(), QSize(595, 200));
        QCOMPARE(frame->maximumSize(), QSize(595, 200));
        QCOMPARE(ui->installButtons[k]->parentWidget(), frame);
        QCOMPARE(ui->installButtons[k]->geometry(), QRect(480, 40, 100, 30));
        QCOMPARE(ui->updateButtons[k]->geometry(), QRect(480, 80, 100, 30));
        QCOMPARE(ui->removeButtons[k]->geometry(), QRect(480, 120, 100, 30));
        // This button sits on the info label, not on the frame, so its position counts from the
        // label: (240, 0) there is (360, 45) on the card.
        QCOMPARE(ui->defaultButtons[k]->parentWidget(), ui->infoLabels[k]);
        QCOMPARE(ui->defaultButtons[k]->geometry(), QRect(240, 0, 100, 25));
        QCOMPARE(ui->infoLabels[k]->geometry(), QRect(120, 45, 350, 100));
        QCOMPARE(ui->imageLabels[k]->geometry(), QRect(10, 45, 100, 100));
        QCOMPARE(ui->progressBars[k]->geometry(), QRect(10, 160, 570, 25));
        // The page is never shown, so isVisible() would be false for every widget; isHidden()
        // tells what was hidden on purpose.
        QVERIFY(ui->progressBars[k]->isHidden());
        QCOMPARE(ui->progressBars[k]->styleSheet(), QString(kestu::apps::style::progress));
        QCOMPARE(ui->installButtons[k]->cursor().shape(), Qt::PointingHandCursor);

        // The widgets carry exactly what the card's view says.
        const kestu::apps::CardView v = kestu::apps::cardView(*ui, k, "php");
        // Ui_Apps is passed to cardView as the model, so the widgets are compared with a view
        // computed from the page's own data.
        QCOMPARE(ui->infoLabels[k]->text(), v.info);
        const QVector<QPair<QPushButton *, ButtonView>> buttons{{ui->installButtons[k], v.install},
                                                                 {ui->updateButtons[k], v.update},
                                                                 {ui->defaultButtons[k], v.setDefault},
                                                                 {ui->removeButtons[k], v.remove}};
        for (const auto &[button, view] : buttons) {
            QCOMPARE(button->text(), view.text);
            QCOMPARE(button->isEnabled(), view.enabled);
            QCOMPARE(button->isHidden(), !view.visible);
            QCOMPARE(button->styleSheet(), view.styleSheet);
        }
    }
    // Descending names put php81 first, php74 second and php56 last: the default build, another
    // installed build and one that is not installed.
    QCOMPARE(ui->defaultButtons[0]->text(), kestu::apps::defaultPhpText());
    QCOMPARE(ui->defaultButtons[1]->text(), QString("Set as Default"));
    QVERIFY(ui->defaultButtons[2]->isHidden());
}

QTEST_MAIN(AppCardsTest)
#include "test_appcards.moc"
