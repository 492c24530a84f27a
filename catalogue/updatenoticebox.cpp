// The box at the end of start-up that tells of the pending updates.
#include "catalogue/updatenoticebox.h"

#include "catalogue/updatenotices.h"
#include "common/globals.h"
#include "common/jsonfile.h"
#include "common/log.h"
#include "common/registry.h"
#include "widgets/fonts.h"
#include "widgets/modal.h"
#include "widgets/plaintext.h"

#include <QCursor>
#include <QDebug>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>

namespace {

// The font the box's list draws the names in: its own markup on the label's font.
QFont listFont(const QFont &labelFont)
{
    QTextDocument doc;
    doc.setDefaultFont(labelFont);
    doc.setHtml(kestu::notices::boxText({QStringLiteral("x")}, {}));
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next())
        if (block.textList() && block.begin() != block.end())
            return block.begin().fragment().charFormat().font().resolve(labelFont);
    return labelFont;
}

// Qt lays a message box's long text out in half the screen's width, at most 500 px (it
// places the box on the screen under the pointer). A name gets that less the box's margins,
// the list's indent and the "New!" mark, so that no line runs off the box.
int nameRoom(const QFont &font)
{
    const QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const int text = screen ? qMin(screen->availableGeometry().width() / 2, 500) : 500;
    const int marginsAndIndent = 60;
    return text - marginsAndIndent - QFontMetrics(font).horizontalAdvance(QStringLiteral("   New!"));
}

}  // namespace

static bool writeNotices(const QJsonObject &notices)
{
    QString error;
    if (kestu::writeJsonObjectFile(kestu::notices::path(), notices, &error))
        return true;
    qWarning() << "Couldn't open updates file for writing." << error;
    return false;
}

namespace kestu::notices {

bool showStartAlert()
{
    const Start start = runStart(kestu::readJsonObjectFile(path()), kestu::readJsonObjectFile(kestu_apps_json),
                                 registry::read(), writeNotices);
    if (start.log) {
        kestu::log(QStringLiteral("Following apps have an update available."));
        for (const QString &name : start.fresh + start.known)
            kestu::log(QStringLiteral("• ") + name);
    }
    if (!start.box)
        return false;

    QMessageBox box;
    box.setWindowTitle(QStringLiteral("Apps Updates available"));
    box.setTextFormat(Qt::RichText);
    QPushButton *install = box.addButton(QStringLiteral("Install Updates"), QMessageBox::AcceptRole);
    QPushButton *ok = box.addButton(QStringLiteral("OK"), QMessageBox::RejectRole);
    box.setEscapeButton(ok);
    box.setStyleSheet(QStringLiteral(
        "QMessageBox { background-color: #f0f0f0; border: 1px solid #ccc; border-radius: 5px; }"
        "QMessageBox QLabel { color: #333; font-size: 14px; }"
        "QPushButton { background-color: #4CAF50; color: white; border-radius: 5px; padding: 5px 10px; }"
        "QPushButton:pressed { background-color: #45a049; }"));

    // A name too long for the box is cut; the text's tool tip holds the names in full.
    QWidget *text = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
    if (!text)
        text = &box;
    text->ensurePolished();
    const QFont font = listFont(text->font());
    const int room = nameRoom(font);
    QStringList cut;
    auto fitted = [&](const QStringList &names) {
        QStringList shown;
        for (const QString &name : names) {
            shown.append(kestu::elidedToWidth(font, name, room));
            if (shown.last() != name)
                cut.append(name);
        }
        return shown;
    };
    const QStringList fresh = fitted(start.fresh);
    const QStringList known = fitted(start.known);
    box.setText(boxText(fresh, known));
    if (!cut.isEmpty())
        text->setToolTip(kestu::plainToolTip(cut.join(QLatin1Char('\n')), text));
    kestu::modal::exec(&box);
    if (box.clickedButton() == install)
        return true;
    qDebug() << "OK clicked";
    return false;
}

}  // namespace kestu::notices
