#include "config/phpini.h"

#include <QRegExp>

namespace kestu::phpini {

namespace {

struct Line {
    int start;    // first byte of the line
    int length;   // without the line ending
};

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

int firstNonBlank(const QByteArray &ini, const Line &l)
{
    int i = l.start;
    while (i < l.start + l.length && (ini.at(i) == ' ' || ini.at(i) == '\t' || ini.at(i) == '\v' || ini.at(i) == '\f'))
        ++i;
    return i;
}

QByteArray lineEnding(const QByteArray &ini)
{
    return ini.contains("\r\n") ? QByteArrayLiteral("\r\n") : QByteArrayLiteral("\n");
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
        body.remove(0, 1);
    if (body != enabledLine(name, zend))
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
        out.remove(commented, 1);
        return out;
    }
    const QByteArray eol = lineEnding(ini);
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
        if (classify(ini.mid(l.start, l.length), name, zend) == LineKind::Active)
            out.insert(firstNonBlank(ini, l), ';');
    }
    return out;
}

QString writtenName(const QString &listed, const QStringList &ext, const QStringList &zendExtensions)
{
    QString name = listed;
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
    const QRegExp pattern(checkPattern, Qt::CaseSensitive, QRegExp::Wildcard);
    for (const Line &l : splitLines(ini)) {
        const QByteArray line = ini.mid(l.start, l.length);
        if (classify(line, name, zend) == LineKind::Active && pattern.indexIn(QString::fromUtf8(line)) >= 0)
            return true;
    }
    return false;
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
