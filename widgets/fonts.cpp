#include "widgets/fonts.h"

#include <QApplication>
#include <QFontMetrics>

namespace kestu {

namespace {
const int kBasePixelSize = 13;  // text that names no size of its own
}  // namespace

QString sansFontFamily() { return QStringLiteral("Liberation Sans"); }
QString serifFontFamily() { return QStringLiteral("Liberation Serif"); }

QString elidedToWidth(const QFont &font, const QString &text, int width)
{
    const QFontMetrics fm(font);
    if (fm.horizontalAdvance(text) <= width)
        return text;
    const QString ellipsis(QChar(0x2026));
    // Measured whole, prefix and ellipsis together, as the label draws them.
    for (int n = text.size() - 1; n > 0; --n) {
        if (text.at(n).isLowSurrogate())
            continue;  // never split a character in two
        QString head = text.left(n);
        while (!head.isEmpty() && head.back().isSpace())
            head.chop(1);
        if (!head.isEmpty() && fm.horizontalAdvance(head + ellipsis) <= width)
            return head + ellipsis;
    }
    return ellipsis;
}

void installFonts()
{
    const QString sans = sansFontFamily();
    for (const char *named : {"MS Shell Dlg 2", "Lucida Grande"})
        QFont::insertSubstitution(QLatin1String(named), sans);
    QFont::insertSubstitution(QStringLiteral("Times New Roman"), serifFontFamily());

    QFont font(sans);
    font.setPixelSize(kBasePixelSize);
    QApplication::setFont(font);
}

}  // namespace kestu
