#include "services/pythoninclude.h"

#include "common/globals.h"
#include "common/jsonfile.h"
#include "common/paths.h"
#include "services/processlisting.h"

#include <QFile>
#include <QFileInfo>
#include <QList>

namespace kestu::pythoninclude {

QByteArray activeLine() { return QByteArrayLiteral("Include \"{$path}/python/python.conf\""); }
QByteArray inactiveLine() { return '#' + activeLine(); }

namespace {
enum class Kind { Other, Active, Inactive };

// A line is the include when, apart from surrounding blanks, it is exactly the include;
// a commented-out include is "#" (one or more, blanks allowed) before it.
Kind kindOf(const QByteArray &line)
{
    // Trimming also drops the "\r" of a Windows line end, so such lines match too.
    QByteArray t = line.trimmed();
    if (t == activeLine())
        return Kind::Active;
    if (!t.startsWith('#'))
        return Kind::Other;
    // Each pass strips one "#" and the blanks after it, so "# # Include ..." shrinks to the bare
    // include, while a comment with extra words keeps them and counts as Other.
    while (t.startsWith('#'))
        t = t.mid(1).trimmed();
    return t == activeLine() ? Kind::Inactive : Kind::Other;
}

QByteArray indentOf(const QByteArray &line)
{
    int i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
        ++i;
    return line.left(i);
}

// The line in its new form, keeping its indentation and a Windows line end.
QByteArray rewritten(const QByteArray &line, const QByteArray &form)
{
    return indentOf(line) + form + (line.endsWith('\r') ? QByteArrayLiteral("\r") : QByteArray());
}
}  // namespace

State inspect(const QByteArray &text)
{
    State s;
    for (const QByteArray &line : text.split('\n')) {
        switch (kindOf(line)) {
        case Kind::Active: ++s.active; break;
        case Kind::Inactive: ++s.inactive; break;
        case Kind::Other: break;
        }
    }
    return s;
}

QByteArray switched(const QByteArray &text, bool on)
{
    const State state = inspect(text);
    const Kind from = on ? Kind::Inactive : Kind::Active;
    // Switching on edits only when nothing is active yet: one active and two commented-out lines
    // stay as they are, but with none active both commented-out lines become active.
    const bool edit = on ? (state.active == 0 && state.inactive > 0) : state.active > 0;
    if (edit) {
        QList<QByteArray> lines = text.split('\n');
        for (QByteArray &line : lines)
            if (kindOf(line) == from)
                line = rewritten(line, on ? activeLine() : inactiveLine());
        return lines.join('\n');
    }
    if ((on && state.active > 0) || (!on && state.inactive > 0))
        return text;
    // Reached only when the text holds the include in neither form. The leading line break keeps
    // "#Python" off a last line that has no line end.
    return text + QByteArrayLiteral("\n#Python\n") + (on ? activeLine() : inactiveLine());
}

QString configPath() { return PATH + QStringLiteral("/conf/httpd.conf"); }
QString checkConfigPath() { return kestu::paths::webServerConfig(); }
QString restartFlagPath() { return kestu::paths::dataFile(QStringLiteral("restart")); }

bool apply(bool on, QString *error)
{
    const QString path = configPath();
    // Stays empty when the file does not exist, so switched then yields just the appended block.
    QByteArray text;
    QString readError;
    // An unreadable file is never replaced by the Python block alone.
    if (QFileInfo::exists(path) && !kestu::readFileBytes(path, &text, &readError)) {
        if (error)
            *error = path + QStringLiteral(": ") + readError;
        return false;
    }
    QString writeError;
    if (!kestu::writeFileAtomic(path, switched(text, on), &writeError)) {
        if (error)
            *error = path + QStringLiteral(": ") + writeError;
        return false;
    }
    if (kestu::processListing(iApps).contains(QLatin1String("httpd"))) {
        QFile flag(restartFlagPath());
        flag.open(QIODevice::WriteOnly);
    }
    return true;
}

}  // namespace kestu::pythoninclude
