#include "services/pythoninclude.h"

#include "common/globals.h"
#include "common/jsonfile.h"
#include "kestu.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace kestu::pythoninclude {

QString activeLine() { return QStringLiteral("Include \"{$path}/python/python.conf\""); }
QString inactiveLine() { return QStringLiteral("#") + activeLine(); }

namespace {
enum class Kind { Other, Active, Inactive };

// A line is the include when, apart from surrounding blanks, it is exactly the include;
// a commented-out include is "#" (one or more, blanks allowed) before it.
Kind kindOf(const QString &line)
{
    QString t = line.trimmed();
    if (t == activeLine())
        return Kind::Active;
    if (!t.startsWith(QLatin1Char('#')))
        return Kind::Other;
    while (t.startsWith(QLatin1Char('#')))
        t = t.mid(1).trimmed();
    return t == activeLine() ? Kind::Inactive : Kind::Other;
}

QString indentOf(const QString &line)
{
    int i = 0;
    while (i < line.size() && (line[i] == QLatin1Char(' ') || line[i] == QLatin1Char('\t')))
        ++i;
    return line.left(i);
}

// The line in its new form, keeping its indentation and a Windows line end.
QString rewritten(const QString &line, const QString &form)
{
    return indentOf(line) + form + (line.endsWith(QLatin1Char('\r')) ? QStringLiteral("\r") : QString());
}
}  // namespace

State inspect(const QString &text)
{
    State s;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        switch (kindOf(line)) {
        case Kind::Active: ++s.active; break;
        case Kind::Inactive: ++s.inactive; break;
        case Kind::Other: break;
        }
    }
    return s;
}

QString switched(const QString &text, bool on)
{
    const State state = inspect(text);
    const Kind from = on ? Kind::Inactive : Kind::Active;
    const bool edit = on ? (state.active == 0 && state.inactive > 0) : state.active > 0;
    if (edit) {
        QStringList lines = text.split(QLatin1Char('\n'));
        for (QString &line : lines)
            if (kindOf(line) == from)
                line = rewritten(line, on ? activeLine() : inactiveLine());
        return lines.join(QLatin1Char('\n'));
    }
    if ((on && state.active > 0) || (!on && state.inactive > 0))
        return text;
    return text + QStringLiteral("\n#Python\n") + (on ? activeLine() : inactiveLine());
}

QString configPath() { return PATH + QStringLiteral("/conf/httpd.conf"); }
QString checkConfigPath() { return PATH + QStringLiteral("/apps/apache/kestu/httpd.conf"); }
QString restartFlagPath() { return PATH + QStringLiteral("/kestu/data/restart"); }

bool apply(bool on, QString *error)
{
    const QString path = configPath();
    QString text;
    QFile file(path);
    if (file.exists()) {
        // An unreadable file is never replaced by the Python block alone.
        if (QFileInfo(path).isDir() || !file.open(QIODevice::ReadOnly)) {
            if (error)
                *error = path + QStringLiteral(": ") + (QFileInfo(path).isDir() ? QStringLiteral("is a folder")
                                                                                  : file.errorString());
            return false;
        }
        text = QString::fromUtf8(file.readAll());
        file.close();
    }
    QString writeError;
    if (!kestu::writeFileAtomic(path, switched(text, on).toUtf8(), &writeError)) {
        if (error)
            *error = path + QStringLiteral(": ") + writeError;
        return false;
    }
    if (Kestu::getprocess().contains(QLatin1String("httpd"))) {
        QFile flag(restartFlagPath());
        flag.open(QIODevice::WriteOnly);
    }
    return true;
}

}  // namespace kestu::pythoninclude
