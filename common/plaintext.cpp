/*
 * Keeps a tool tip from reading a name's characters as markup.
 */
#include "common/plaintext.h"

#include <QTextDocument>

namespace kestu {

QString plainToolTip(const QString &text)
{
    return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpacePre) : text;
}

}  // namespace kestu
