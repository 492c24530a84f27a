// Every text of the panel's fixed-size windows fits its place in the fonts the program
// installs: labels, check boxes and buttons, with long real app names in the rows.
#include "widgets/fonts.h"
#include "config/extension.h"
#include "kestu.h"
#include "kestustart.h"
#include "services/kesstart.h"
#include "services/macpass.h"
#include "testsupport.h"
#include "windowsupport.h"
#include "ui_kestu.h"
#include "window/about.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDirIterator>
#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QTextDocument>
#include <QtMath>
#include <QtTest>

using testsupport::app;

namespace {

// Names as real catalogues spell them; the row's name label must hold each one.
const char *const kLongNames[] = {"MariaDB 10.11", "PostgreSQL 16", "Apache 2.4.58", "phpMyAdmin",
                                  "Elasticsearch", "Memcached 1.6", "MongoDB 7.0"};

QString describe(const QWidget *w)
{
    QStringList path;
    for (const QObject *o = w; o; o = o->parent())
        path.prepend(o->objectName().isEmpty() ? QString::fromLatin1(o->metaObject()->className()) : o->objectName());
    return path.join(QLatin1Char('/'));
}

// The text's extent as the label lays it out: the document for rich text, the font's
// advance and line height for plain text.
QSize labelTextSize(const QLabel *label)
{
    const QString text = label->text();
    const bool rich = label->textFormat() == Qt::RichText
                      || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
    if (rich) {
        QTextDocument doc;
        doc.setDefaultFont(label->font());
        doc.setDocumentMargin(0);  // as the label's own document
        doc.setHtml(text);
        return QSize(qCeil(doc.idealWidth()), qCeil(doc.size().height()));
    }
    const QFontMetrics fm(label->font());
    const QStringList lines = text.split(QLatin1Char('\n'));
    int width = 0;
    for (const QString &line : lines)
        width = qMax(width, fm.horizontalAdvance(line));
    return QSize(width, fm.height() + (lines.size() - 1) * fm.lineSpacing());
}

// Where the label draws a text of this size, in its own coordinates.
QRect placedText(const QLabel *label, const QSize &size)
{
    const int m = label->margin();
    const QRect room = label->contentsRect().adjusted(m, m, -m, -m);
    const Qt::Alignment a = QStyle::visualAlignment(label->layoutDirection(), label->alignment());
    const int x = a & Qt::AlignRight     ? room.right() + 1 - size.width()
                  : a & Qt::AlignHCenter ? room.left() + (room.width() - size.width()) / 2
                                         : room.left();
    const int y = a & Qt::AlignBottom    ? room.bottom() + 1 - size.height()
                  : a & Qt::AlignVCenter ? room.top() + (room.height() - size.height()) / 2
                                         : room.top();
    return QRect(QPoint(x, y), size);
}

// Every text of `window` that does not fit where it is drawn, one line each.
QStringList overflows(QWidget *window)
{
    QStringList found;
    // A widget that was never given a size (hidden for good inside a layout) has no room to check.
    for (QLabel *label : window->findChildren<QLabel *>()) {
        if (label->text().isEmpty() || label->wordWrap() || !label->testAttribute(Qt::WA_Resized))
            continue;
        label->ensurePolished();
        const QSize need = labelTextSize(label);
        const QRect placed = placedText(label, need);
        if (!label->rect().contains(placed))
            found << QStringLiteral("%1 \"%2\": text %3x%4 at (%5,%6) in a %7x%8 label")
                         .arg(describe(label), label->text().left(60))
                         .arg(need.width())
                         .arg(need.height())
                         .arg(placed.x())
                         .arg(placed.y())
                         .arg(label->width())
                         .arg(label->height());
    }
    for (QAbstractButton *button : window->findChildren<QAbstractButton *>()) {
        if (button->text().isEmpty() || !button->testAttribute(Qt::WA_Resized))
            continue;
        button->ensurePolished();
        const QFontMetrics fm(button->font());
        QString text = button->text();
        text.remove(QLatin1Char('&'));
        int room;
        if (auto *push = qobject_cast<QPushButton *>(button)) {
            QStyleOptionButton option;
            option.initFrom(push);
            option.text = text;
            room = push->style()->subElementRect(QStyle::SE_PushButtonContents, &option, push).width();
        } else if (auto *box = qobject_cast<QCheckBox *>(button)) {
            QStyleOptionButton option;
            option.initFrom(box);
            option.text = text;
            room = box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box).width();
        } else {
            continue;
        }
        const int need = fm.horizontalAdvance(text);
        if (need > room)
            found << QStringLiteral("%1 \"%2\": text %3 wide in %4").arg(describe(button), text).arg(need).arg(room);
    }
    return found;
}

// Shows the window so its layouts and style sheets apply, then lists what overflows.
QStringList overflowsShown(QWidget *window)
{
    window->show();
    QCoreApplication::processEvents();
    return overflows(window);
}

}  // namespace

class LabelFitTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void fontsAreInstalled();
    void mainWindow();
    void rowStates();
    void cutNames();
    void passwordDialog();
    void settingsWindow();
    void aboutAndCredits();
    void extensionsEditor();
    void imagesHaveTwiceTheirSize();

private:
    QScopedPointer<testsupport::TempRoot> root;
    QScopedPointer<testsupport::Boxes> boxes;
    void writeStack(const QString &defaultPhp = QStringLiteral("20")) const;
};

void LabelFitTest::initTestCase() { kestu::installFonts(); }

void LabelFitTest::init()
{
    testsupport::useFastTimings();
    root.reset(new testsupport::TempRoot);
    boxes.reset(new testsupport::Boxes);
}

void LabelFitTest::cleanup()
{
    boxes.reset();
    root.reset();
}

// One service row per long name, a PHP and a database group of two builds each (so two
// version pages), a newer version of everything in the catalogue (update buttons shown) and
// a PHP build with extensions.
void LabelFitTest::writeStack(const QString &defaultPhp) const
{
    QJsonObject registry;
    QJsonObject catalogue;
    auto add = [&](const QString &key, const QString &folder, const QString &type, const QString &group,
                   const QString &isDefault, const QString &fullname) {
        registry.insert(key, app(key, folder, type, group, "1.0", isDefault, fullname));
        catalogue.insert(key, QJsonObject{{"aid", key},        {"quorname", folder},   {"fullname", fullname},
                                          {"version", "2.0"}, {"type", type},         {"group_type", group},
                                          {"default", "1"},   {"quor_php", "0"},      {"min_kestu", "4.0"}});
    };
    int id = 1;
    for (const char *name : kLongNames) {
        const QString key = QString::number(id++);
        add(key, "app" + key, "service", "group" + key, "1", QLatin1String(name));
    }
    add("20", "php82", "app", "php", defaultPhp == "20" ? "1" : "0", "PHP 8.2");
    add("21", "php82prod", "app", "php", defaultPhp == "21" ? "1" : "0", "PHP 8.2 (production settings)");
    add("22", "mariadb", "service", "mysql", "0", "MariaDB 10.11");
    add("23", "mysql80", "service", "mysql", "1", "MySQL 8.0");
    root->writeRegistry(registry);
    root->writeCatalogue(catalogue);
    root->writeJson("/packages/php82/info.json", {{"type", "app"}, {"extension_path", "ext"}});
    root->offline();
}

void LabelFitTest::fontsAreInstalled()
{
    // A missing family would fall back to another one and the widths below would be of it.
    for (const QString &family : {kestu::sansFontFamily(), kestu::serifFontFamily()})
        QCOMPARE(QFontInfo(QFont(family)).family(), family);
    for (const char *named : {"MS Shell Dlg 2", "Lucida Grande"})
        QCOMPARE(QFontInfo(QFont(QLatin1String(named))).family(), kestu::sansFontFamily());
    QCOMPARE(QFontInfo(QFont(QStringLiteral("Times New Roman"))).family(), kestu::serifFontFamily());
}

void LabelFitTest::mainWindow()
{
    writeStack();
    Kestu w;
    testsupport::startUp(w);
    QCOMPARE(w.ui->appCount, int(std::size(kLongNames)) + 2);
    QCOMPARE(w.ui->groupNames, (QVector<QString>{"mysql", "php"}));
    // Every page is walked, hidden or not: the Option page and the version pages too.
    const QStringList found = overflowsShown(&w);
    QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char('\n'))));
    // One legible size for the whole list, whatever the names.
    for (QLabel *name : w.ui->nameLabels)
        QCOMPARE(name->font().pixelSize(), 11);
}

// Names too long for the row, as a set-as-default or a catalogue brings them: they are cut
// with an ellipsis, the others keep their size, and the tooltip holds the whole name.
void LabelFitTest::cutNames()
{
    writeStack();
    Kestu w;
    testsupport::startUp(w);
    w.show();
    QCoreApplication::processEvents();
    // "Set as Default" on the long PHP build, and a long service name from the catalogue.
    writeStack("21");
    QJsonObject registry = Kestu::getJsonObject(root->file("/kestu/data/apps"));
    registry.insert("30", app("30", "evil", "service", "evil", "1.0", "1", "<b>Evil</b><img src=x> Server"));
    registry.insert("31", app("31", "es", "service", "search", "8.11.3", "1", "Elasticsearch Enterprise Edition"));
    // Without an update button a real name has the room up to the settings button.
    registry.insert("32", app("32", "memcached", "service", "cache", "1.6.18", "1", "Memcached 1.6"));
    root->writeRegistry(registry);
    w.rebuildWindow();
    QVERIFY2(testsupport::rowLoopsEnd(w), "the rebuild did not end within 10 s");
    QCoreApplication::processEvents();

    const QStringList found = overflows(&w);
    QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char('\n'))));
    const QString ellipsis(QChar(0x2026));
    QStringList cut;
    for (int i = 0; i < w.ui->appCount; ++i) {
        QLabel *name = w.ui->nameLabels[i];
        const QString full = w.ui->appFullNames[i];
        QCOMPARE(name->font().pixelSize(), 11);
        QCOMPARE(name->textFormat(), Qt::PlainText);
        if (name->text() == full) {
            QCOMPARE(name->toolTip(), w.ui->appVersions[i]);
            continue;
        }
        cut << full;
        QVERIFY2(name->text().endsWith(ellipsis), qPrintable(name->text()));
        QVERIFY2(!name->text().endsWith(" " + ellipsis), qPrintable(name->text()));
        const QString head = name->text().chopped(1);
        QVERIFY2(head.size() >= 5 && full.startsWith(head), qPrintable(name->text()));
        // The whole name, then the version; markup in a name stays text.
        QTextDocument tip;
        tip.setHtml(name->toolTip());
        const QString shownTip = Qt::mightBeRichText(name->toolTip()) ? tip.toPlainText() : name->toolTip();
        QCOMPARE(shownTip, full + "\n" + w.ui->appVersions[i]);
        // The longest beginning that fits: one more character would not.
        const QFontMetrics fm(name->font());
        QVERIFY(fm.horizontalAdvance(name->text()) <= name->width());
        int longer = head.size() + 1;
        while (longer < full.size() && full.at(longer - 1).isSpace())
            ++longer;
        QVERIFY(fm.horizontalAdvance(full.left(longer) + ellipsis) > name->width());
    }
    for (const char *name : {"<b>Evil</b><img src=x> Server", "Elasticsearch Enterprise Edition",
                             "PHP 8.2 (production settings)"})
        QVERIFY2(cut.contains(QLatin1String(name)), name);
    const int memcached = w.ui->appNames.indexOf("memcached");
    QVERIFY(memcached >= 0);
    // Cut or whole, a name keeps the row's one width and its full text in the tool tip.
    QCOMPARE(w.ui->nameLabels[memcached]->width(), 70);
    QVERIFY(w.ui->nameLabels[memcached]->toolTip().startsWith("Memcached 1.6")
            || w.ui->nameLabels[memcached]->text() == "Memcached 1.6");
    // Beside an update button every name stops short of it.
    const int php = w.ui->appNames.indexOf("php82prod");
    QVERIFY(php >= 0 && w.ui->updateButtons[php]->isVisible());
    QVERIFY(w.ui->nameLabels[php]->geometry().right() < w.ui->updateButtons[php]->geometry().left());
    // The version page's button of the new default is cut the same way.
    QPushButton *version = nullptr;
    for (const QVector<QPushButton *> &buttons : w.ui->versionButtons)
        for (QPushButton *b : buttons)
            if (b->toolTip() == "PHP 8.2 (production settings)")
                version = b;
    QVERIFY(version);
    QVERIFY(version->text().endsWith(ellipsis));
    QVERIFY(!version->isEnabled());  // the default one
}

void LabelFitTest::rowStates()
{
    writeStack();
    Kestu w;
    testsupport::startUp(w);
    w.show();
    QCoreApplication::processEvents();
    for (const char *state : {"status", "Running", "Stopped", "Processing..."}) {
        for (QLabel *label : w.ui->statusLabels)
            label->setText(QLatin1String(state));
        const QStringList found = overflows(&w);
        QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char('\n'))));
    }
}

void LabelFitTest::passwordDialog()
{
    const QByteArray user = qgetenv("USER");
    qputenv("USER", "administrator");
    QStringList found;
    {
        macpass dialog;
        found = overflowsShown(&dialog);
    }
    qputenv("USER", user);
    QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char('\n'))));
}

void LabelFitTest::settingsWindow()
{
    writeStack();
    kesstart w;
    QVERIFY(w.ui->autostartBoxes.size() >= 6);  // two rows of three long names
    const QStringList found = overflowsShown(&w);
    QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char('\n'))));
}

void LabelFitTest::aboutAndCredits()
{
    About about;
    QStringList found = overflowsShown(&about);
    credits c;
    found += overflowsShown(&c);
    QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char('\n'))));
}

void LabelFitTest::extensionsEditor()
{
    writeStack();
    extension editor(QStringLiteral("php82"));
    const QStringList found = overflowsShown(&editor);
    QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char('\n'))));
}

void LabelFitTest::imagesHaveTwiceTheirSize()
{
    // Each compiled-in image has a twin for screens of device pixel ratio 2, twice its size,
    // so icons stay sharp there.
    bool any = false;
    for (const QString &folder : {QStringLiteral(":/icons/images"), QStringLiteral(":/img/images")}) {
    QDirIterator it(folder, {QStringLiteral("*.png")}, QDir::Files);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.endsWith(QLatin1String("@2x.png")))
            continue;
        any = true;
        const QImage base(path);
        QString twinPath = path;
        twinPath.insert(twinPath.size() - 4, QLatin1String("@2x"));
        const QImage twin(twinPath);
        QVERIFY2(!base.isNull(), qPrintable(path));
        QVERIFY2(!twin.isNull(), qPrintable(twinPath + " is missing"));
        QCOMPARE(twin.size(), base.size() * 2);
    }
    }
    QVERIFY(any);
}

QTEST_MAIN(LabelFitTest)
#include "test_labelfit.moc"
