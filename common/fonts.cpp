#include "common/fonts.h"

#include <QApplication>
#include <QFontMetrics>

namespace kestu {

namespace {
const int kBasePixelSize = 13;  // text that names no size of its own
}  // namespace

QString sansFontFamily() { return QStringLiteral("Liberation Sans"); }
QString serifFontFamily() { return QStringLiteral("Liberation Serif"); }

int fittingPixelSize(QFont font, const QString &text, int width, int largest, int smallest)
{
    for (int size = largest; size > smallest; --size) {
        font.setPixelSize(size);
        if (QFontMetrics(font).horizontalAdvance(text) <= width)
            return size;
    }
    return smallest;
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
