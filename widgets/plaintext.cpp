#include "widgets/plaintext.h"

#include "widgets/fonts.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QScreen>
#include <QTextDocument>
#include <QToolTip>

namespace kestu {

namespace {
// A tool tip's own margins, frame and indent around its text, with room to spare.
const int kToolTipFrame = 16;
}  // namespace

QString plainToolTip(const QString &text)
{
    return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpacePre) : text;
}

QStringList linesWithin(const QFont &font, const QString &text, int width)
{
    const QFontMetrics fm(font);
    QStringList lines;
    for (QString rest : text.split(QLatin1Char('\n'))) {
        while (fm.horizontalAdvance(rest) > width) {
            // The longest beginning that fits: widths grow with the length.
            int low = 1, high = rest.size() - 1;
            while (low < high) {
                const int mid = (low + high + 1) / 2;
                if (fm.horizontalAdvance(rest.left(mid)) <= width)
                    low = mid;
                else
                    high = mid - 1;
            }
            int cut = low;
            if (cut < rest.size() && rest.at(cut).isLowSurrogate())
                cut = cut > 1 ? cut - 1 : cut + 1;  // never split a character in two
            const int space = rest.lastIndexOf(QLatin1Char(' '), cut);
            if (space > 0) {
                lines.append(rest.left(space));
                rest = rest.mid(space + 1);
            } else {
                lines.append(rest.left(cut));
                rest = rest.mid(cut);
            }
        }
        lines.append(rest);
    }
    return lines;
}

QString plainToolTip(const QString &text, const QFont &font, int width)
{
    return plainToolTip(linesWithin(font, text, width).join(QLatin1Char('\n')));
}

QString plainToolTip(const QString &text, const QWidget *widget)
{
    const QFont font = QToolTip::font();
    int width = QFontMetrics(font).averageCharWidth() * 80;
    const QScreen *screen = widget ? widget->screen() : QGuiApplication::primaryScreen();
    if (screen)
        width = qMin(width, screen->availableGeometry().width() - kToolTipFrame);
    return plainToolTip(text, font, qMax(width, 1));
}

bool showCutName(QLabel *label, const QString &name, const QString &toolTip)
{
    label->setTextFormat(Qt::PlainText);
    // The style sheet sets the font the name is measured in.
    label->ensurePolished();
    const QString shown = elidedToWidth(label->font(), name, label->contentsRect().width());
    label->setText(shown);
    if (shown == name)
        return false;
    label->setToolTip(plainToolTip(toolTip.isEmpty() ? name : toolTip, label));
    return true;
}

}  // namespace kestu
