/*
 * Keeps names literal where Qt would see markup or shortcut markers, and fits long ones into a
 * pixel width. The tool tip overloads build on each other: the widget one picks font and width,
 * the font one breaks lines, and the text one converts what Qt would take for rich text.
 * showCutName() shortens the visible text and passes the full one down that chain.
 */
#include "widgets/plaintext.h"

#include "widgets/fonts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QScreen>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QToolTip>

namespace kestu {

namespace {
// A tool tip's own margins, frame and indent around its text, with room to spare.
const int kToolTipFrame = 16;
}  // namespace

QString plainToolTip(const QString &text)
{
    // WhiteSpacePre keeps the line breaks and runs of spaces that rich text would otherwise fold,
    // so text already broken into lines stays that way.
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
                // Rounding up makes the search end: with low 3 and high 4, rounding down would try
                // 3 again and again.
                const int mid = (low + high + 1) / 2;
                if (fm.horizontalAdvance(rest.left(mid)) <= width)
                    low = mid;
                else
                    high = mid - 1;
            }
            int cut = low;
            // Inside a surrogate pair the cut moves back one, from 5 to 4; at 1 it moves on to 2,
            // so the line is not left empty.
            if (cut < rest.size() && rest.at(cut).isLowSurrogate())
                cut = cut > 1 ? cut - 1 : cut + 1;  // never split a character in two
            // The search includes the place of the cut itself: "ab cd" cut at 2 gives "ab" and
            // "cd". A space at 0 is passed over, as it would give an empty line.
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

QStringList runsWithin(const QFont &font, const QString &text, int width)
{
    const QFontMetrics fm(font);
    QStringList lines{QString()};
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, text);
    for (int from = 0; from < text.size();) {
        int to = breaks.toNextBoundary();
        // The finder returns -1 when it has no further boundary; the remainder then becomes one
        // run and the loop still moves on.
        if (to <= from)
            to = text.size();
        const QString run = text.mid(from, to - from);
        if (fm.horizontalAdvance(run) <= width) {
            lines.last() += run;
        } else {
            const QStringList broken = linesWithin(font, run, width);
            // The first piece stays on the current line, since Qt may wrap before it; only the
            // later pieces need forced lines.
            lines.last() += broken.first();
            lines += broken.mid(1);
        }
        from = to;
    }
    return lines;
}

int toolTipWidth(const QWidget *widget)
{
    const QFont font = QToolTip::font();
    int width = QFontMetrics(font).averageCharWidth() * 80;
    const QScreen *screen = widget ? widget->screen() : QGuiApplication::primaryScreen();
    if (screen)
        width = qMin(width, screen->availableGeometry().width() - kToolTipFrame);
    return qMax(width, 1);
}

QString plainToolTip(const QString &text, const QWidget *widget)
{
    return plainToolTip(text, QToolTip::font(), toolTipWidth(widget));
}

QString plainButtonText(const QString &text)
{
    return QString(text).replace(QLatin1Char('&'), QStringLiteral("&&"));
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

bool showCutName(QAbstractButton *button, const QString &name, int width, const QString &toolTip)
{
    button->ensurePolished();
    button->setText(plainButtonText(name));
    const QFont font = button->font();
    // The hint is taken with the full name set, so the difference is what surrounds the text: a
    // hint of 140 for a 100 pixel name leaves 40, and a width of 120 then gives the text 80.
    const int around = button->sizeHint().width() - QFontMetrics(font).horizontalAdvance(name);
    const QString shown = elidedToWidth(font, name, width - around);
    if (shown == name)
        return false;
    button->setText(plainButtonText(shown));
    button->setToolTip(plainToolTip(toolTip.isEmpty() ? name : toolTip, button));
    return true;
}

}  // namespace kestu
