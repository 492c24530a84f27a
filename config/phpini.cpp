/*
 * Finds and edits the lines of a php.ini text that load PHP extensions, working on bytes in memory
 * and leaving reading and saving to the caller. A listed name is first mapped to its written name,
 * which also decides between the plain and the Zend key. The text is then cut into line offsets
 * and each line classified, and an edit inserts or removes a single ";" or appends a line. Display
 * and editing share this classification, so they agree on what counts as enabled. No state is kept
 * between calls.
 */
#include "config/phpini.h"

#include <QRegExp>

namespace kestu::phpini {

namespace {

// Offsets into the scanned text, not a copy; they hold only while the bytes before the line stay
// unchanged.
struct Line {
    int start;    // first byte of the line
    int length;   // without the line ending
};

// "a\r\nb" gives {0, 1} and {3, 1}. A final line break adds no empty line after it.
QList<Line> splitLines(const QByteArray &ini)
{
    QList<Line> lines;
    int start = 0;
    while (start < ini.size()) {
        int end = ini.indexOf('\n', start);
        const int next = end < 0 ? ini.size() : end + 1;
        if (end < 0)
            end = ini.size();
        int length = end - start;
        if (length > 0 && ini.at(start + length - 1) == '\r')
            --length;
        lines.append({start, length});
        start = next;
    }
    return lines;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

int firstNonBlank(const QByteArray &ini, const Line &l)
{
    int i = l.start;
    while (i < l.start + l.length && isBlank(ini.at(i)))
        ++i;
    return i;
}

QByteArray lineEnding(const QByteArray &ini)
{
    return ini.contains("\r\n") ? QByteArrayLiteral("\r\n") : QByteArrayLiteral("\n");
}

// The name without one ".so": PHP loads "sockets" and "sockets.so" alike.
QByteArray stem(const QByteArray &name)
{
    return name.endsWith(".so") ? name.left(name.size() - 3) : name;
}

// The value of a "key = value" line as PHP reads it: the key in any letter case, blanks
// around "=", a value in double quotes or up to a ";" comment. Empty when the line is not
// that key's setting.
QByteArray settingValue(const QByteArray &body, const QByteArray &key)
{
    if (body.size() <= key.size() || qstrnicmp(body.constData(), key.constData(), uint(key.size())) != 0)
        return QByteArray();
    int i = key.size();
    while (i < body.size() && isBlank(body.at(i)))
        ++i;
    // The comparison above tests only a prefix, so "extension_dir=x" gets this far for the key
    // "extension"; its "_" where "=" must stand rejects it.
    if (i >= body.size() || body.at(i) != '=')
        return QByteArray();
    const QByteArray rest = body.mid(i + 1).trimmed();
    if (rest.startsWith('"')) {
        const int close = rest.indexOf('"', 1);
        if (close < 0)
            return QByteArray();
        const QByteArray after = rest.mid(close + 1).trimmed();
        // A ";" inside the quotes belongs to the value, and anything but a comment after the
        // closing quote makes the line no match.
        return after.isEmpty() || after.startsWith(';') ? rest.mid(1, close - 1) : QByteArray();
    }
    const int comment = rest.indexOf(';');
    return (comment < 0 ? rest : rest.left(comment)).trimmed();
}

}  // namespace

QByteArray enabledLine(const QString &name, bool zend)
{
    return (zend ? QByteArrayLiteral("zend_extension=") : QByteArrayLiteral("extension=")) + name.toUtf8();
}

LineKind classify(const QByteArray &line, const QString &name, bool zend)
{
    QByteArray body = line.trimmed();
    const bool commented = body.startsWith(';');
    if (commented)
        body = body.mid(1).trimmed();
    // Only one ";" was taken off, so ";;extension=gd" still starts with ";" here and ends up as
    // Other.
    const QByteArray value =
        settingValue(body, zend ? QByteArrayLiteral("zend_extension") : QByteArrayLiteral("extension"));
    if (value.isEmpty() || stem(value) != stem(name.toUtf8()))
        return LineKind::Other;
    return commented ? LineKind::Commented : LineKind::Active;
}

bool isEnabled(const QByteArray &ini, const QString &name, bool zend)
{
    for (const Line &l : splitLines(ini))
        if (classify(ini.mid(l.start, l.length), name, zend) == LineKind::Active)
            return true;
    return false;
}

QByteArray enable(const QByteArray &ini, const QString &name, bool zend)
{
    // Only the first commented match is remembered, but the scan goes on: a later active line
    // means nothing may change, or the extension would be loaded twice.
    int commented = -1;
    const QList<Line> lines = splitLines(ini);
    for (const Line &l : lines) {
        const LineKind kind = classify(ini.mid(l.start, l.length), name, zend);
        if (kind == LineKind::Active)
            return ini;
        if (kind == LineKind::Commented && commented < 0)
            commented = firstNonBlank(ini, l);  // the ";" of this line
    }
    QByteArray out = ini;
    if (commented >= 0) {
        // Only the ";" goes: "; extension=gd" becomes " extension=gd", which classify accepts
        // because it trims.
        out.remove(commented, 1);
        return out;
    }
    const QByteArray eol = lineEnding(ini);
    // Ends an unfinished last line first, so "a=1" becomes "a=1\nextension=gd\n" and the two
    // settings do not run together.
    if (!out.isEmpty() && !out.endsWith('\n'))
        out += eol;
    out += enabledLine(name, zend) + eol;
    return out;
}

QByteArray disable(const QByteArray &ini, const QString &name, bool zend)
{
    QByteArray out = ini;
    const QList<Line> lines = splitLines(ini);
    // Back to front, so earlier offsets stay valid while inserting.
    for (int i = lines.size() - 1; i >= 0; --i) {
        const Line &l = lines[i];
        // The ";" goes after any indentation, exactly where enable looks for it, so enabling can
        // undo this.
        if (classify(ini.mid(l.start, l.length), name, zend) == LineKind::Active)
            out.insert(firstNonBlank(ini, l), ';');
    }
    return out;
}

QString writtenName(const QString &listed, const QStringList &ext, const QStringList &zendExtensions)
{
    QString name = listed;
    // The name changes during the loop, so mappings can chain: with ext {a, b} and zendExtensions
    // {b, c}, "a" becomes "b" and then "c".
    for (int k = 0; k < ext.size(); ++k) {
        if (name != ext[k] || k >= zendExtensions.size() || zendExtensions[k].isEmpty())
            continue;
        name = zendExtensions[k];
    }
    return name;
}

bool isZend(const QString &written, const QStringList &zendExtensions) { return zendExtensions.contains(written); }

bool shownEnabled(const QByteArray &ini, const QString &listed, const QString &checkPattern, const QStringList &ext,
                  const QStringList &zendExtensions)
{
    const QString name = writtenName(listed, ext, zendExtensions);
    const bool zend = isZend(name, zendExtensions);
    // The pattern says which names the package counts as extensions; it is matched against
    // the line the editor would write, since PHP accepts the line in several forms.
    const QRegExp pattern(checkPattern, Qt::CaseSensitive, QRegExp::Wildcard);
    // The search is not anchored, so a pattern "extension=*" also matches "zend_extension=xdebug".
    return pattern.indexIn(QString::fromUtf8(enabledLine(name, zend))) >= 0 && isEnabled(ini, name, zend);
}

QByteArray apply(const QByteArray &ini, const QStringList &enableNames, const QStringList &disableNames,
                 const QStringList &ext, const QStringList &zendExtensions)
{
    QByteArray out = ini;
    for (const QString &listed : enableNames) {
        const QString name = writtenName(listed, ext, zendExtensions);
        if (isWritableName(name))
            out = enable(out, name, isZend(name, zendExtensions));
    }
    // Runs on the result of the first loop, so a name in both lists ends up disabled.
    for (const QString &listed : disableNames) {
        const QString name = writtenName(listed, ext, zendExtensions);
        if (isWritableName(name))
            out = disable(out, name, isZend(name, zendExtensions));
    }
    return out;
}

bool isWritableName(const QString &name)
{
    if (name.isEmpty())
        return false;
    for (const QChar c : name)
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            return false;
    return true;
}

}  // namespace kestu::phpini
