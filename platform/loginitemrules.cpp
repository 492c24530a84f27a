/*
 * Turns a program path into autostart entry text or AppleScript source, and turns entry text or
 * script output back into paths. On the entry side desktopEntry() quotes with execWord() and then
 * escapes with escapeValue(); parseDesktopEntry() undoes the two layers in reverse, with
 * unescapeValue() and then firstExecWord(), so a change to one side needs its mirror on the other.
 * Paths are compared through sameProgram(), whichever side they came from. Nothing here writes a
 * file or starts a process, and no state is kept between calls.
 */
#include "platform/loginitemrules.h"

#include <QDir>
#include <QFileInfo>

namespace kestu::loginitem {

QString autostartFolder()
{
    const QString config = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"));
    // cleanPath() drops a trailing slash, so /home/u/cfg/ gives /home/u/cfg/autostart.
    if (!config.isEmpty() && QDir::isAbsolutePath(config))
        return QDir::cleanPath(config) + QStringLiteral("/autostart");
    return QDir::homePath() + QStringLiteral("/.config/autostart");
}

// Escapes of a desktop-entry string value: a line break in a path must not start a
// new key.
static QString escapeValue(const QString &value)
{
    QString out;
    for (const QChar c : value) {
        switch (c.unicode()) {
        case '\\': out += QStringLiteral("\\\\"); break;
        case '\n': out += QStringLiteral("\\n"); break;
        case '\t': out += QStringLiteral("\\t"); break;
        case '\r': out += QStringLiteral("\\r"); break;
        default: out += c;
        }
    }
    return out;
}

// Works left to right and consumes each pair at once, so an escaped backslash followed by n stays
// a backslash and an n instead of becoming a line break. A lone backslash at the very end is kept.
static QString unescapeValue(const QString &value)
{
    QString out;
    for (int i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c != QLatin1Char('\\') || i + 1 >= value.size()) {
            out += c;
            continue;
        }
        const QChar n = value[++i];
        switch (n.unicode()) {
        case 's': out += QLatin1Char(' '); break;
        case 'n': out += QLatin1Char('\n'); break;
        case 't': out += QLatin1Char('\t'); break;
        case 'r': out += QLatin1Char('\r'); break;
        case '\\': out += QLatin1Char('\\'); break;
        // An unknown pair passes through whole, backslash included, because the Exec quoting layer
        // may still need it.
        default: out += c; out += n;
        }
    }
    return out;
}

// The program as the first word of an Exec line: always double-quoted, with the four
// characters the format reserves inside quotes escaped, and field codes kept out.
static QString execWord(const QString &program)
{
    QString out = QStringLiteral("\"");
    for (const QChar c : program) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        // The percent sign is doubled, so /opt/50%/x is written as "/opt/50%%/x".
        if (c == QLatin1Char('%'))
            out += QLatin1Char('%');
        out += c;
    }
    return out + QLatin1Char('"');
}

// Collects the first word with its quoting removed. Quotes only switch a mode, so "/opt/my
// app"/run gives /opt/my app/run as one word, and a quote that is not closed takes the rest of the
// text. Blank input gives an empty word.
static QString firstExecWord(const QString &exec)
{
    QString word;
    int i = 0;
    while (i < exec.size() && (exec[i] == QLatin1Char(' ') || exec[i] == QLatin1Char('\t')))
        ++i;
    bool quoted = false;
    for (; i < exec.size(); ++i) {
        const QChar c = exec[i];
        if (c == QLatin1Char('%') && i + 1 < exec.size() && exec[i + 1] == QLatin1Char('%')) {
            word += c;  // "%%" stands for "%"
            ++i;
        } else if (quoted && c == QLatin1Char('\\') && i + 1 < exec.size()) {
            // Inside quotes the next character is taken literally, whatever it is; outside them a
            // backslash is an ordinary character.
            word += exec[++i];
        } else if (c == QLatin1Char('"')) {
            quoted = !quoted;
        } else if (!quoted && (c == QLatin1Char(' ') || c == QLatin1Char('\t'))) {
            break;
        } else {
            word += c;
        }
    }
    return word;
}

QString desktopEntry(const QString &program)
{
    // For /opt/a$b execWord() gives "/opt/a\$b" and escapeValue() then doubles the backslash, so
    // the file holds "/opt/a\\$b". The order matters, since a reader undoes the value escapes
    // first.
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Kestu\n"
                          "Comment=Control panel of the local web-development stack\n"
                          "Exec=")
           + escapeValue(execWord(program))
           + QStringLiteral("\n"
                            "Terminal=false\n"
                            "X-GNOME-Autostart-enabled=true\n");
}

// The last value wins when a key repeats, and reading resumes if the group header appears again.
// Text without the group or without Exec gives an empty program and a disabled entry.
DesktopEntry parseDesktopEntry(const QString &text)
{
    DesktopEntry entry;
    bool inGroup = false;
    QString type, exec;
    bool hidden = false, disabled = false;
    for (QString line : text.split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const QString t = line.trimmed();
        if (t.isEmpty() || t.startsWith(QLatin1Char('#')))
            continue;
        if (t.startsWith(QLatin1Char('['))) {
            inGroup = t == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inGroup)
            continue;
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString key = line.left(eq).trimmed();
        // Trimmed before unescaping, so a space written as \s at either end of the value survives.
        const QString value = unescapeValue(line.mid(eq + 1).trimmed());
        if (key == QLatin1String("Type"))
            type = value;
        else if (key == QLatin1String("Exec"))
            exec = value;
        else if (key == QLatin1String("Hidden"))
            hidden = value == QLatin1String("true");
        else if (key == QLatin1String("X-GNOME-Autostart-enabled"))
            disabled = value == QLatin1String("false");
    }
    entry.program = firstExecWord(exec);
    // A missing Type passes as an application, but an empty program is not enabled whatever the
    // other keys say. Hidden counts only as the exact text true, the GNOME key only as the exact
    // text false.
    entry.enabled = !entry.program.isEmpty() && (type.isEmpty() || type == QLatin1String("Application")) && !hidden
                    && !disabled;
    return entry;
}

// Without the added backslashes a quote in a path would end the literal early and the rest would
// be read as script.
QString appleScriptString(const QString &text)
{
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        out += c;
    }
    return out + QLatin1Char('"');
}

QString listScript()
{
    return QStringLiteral("tell application \"System Events\"\n"
                          "get path of every login item\n"
                          "end tell");
}

QString addScript(const QString &path)
{
    return QStringLiteral("tell application \"System Events\"to make new login item with properties{path:")
           + appleScriptString(path) + QStringLiteral(", hidden:false} at end");
}

// System Events does the matching here, by path text, so the symbolic links that sameProgram()
// follows are not resolved.
QString removeScript(const QString &path)
{
    return QStringLiteral("tell application \"System Events\"\n"
                          "delete (every login item where path is ")
           + appleScriptString(path) + QStringLiteral(")\nend tell");
}

// Output of "/A.app, /B.app" and a line feed gives two paths; blank output gives an empty list.
QStringList parseListing(const QString &output)
{
    QStringList paths;
    for (const QString &p : output.trimmed().split(QStringLiteral(", "), Qt::SkipEmptyParts)) {
        const QString t = p.trimmed();
        if (!t.isEmpty())
            paths.append(t);
    }
    return paths;
}

static QString normalised(const QString &path)
{
    if (path.isEmpty())
        return QString();
    const QFileInfo info(path);
    // canonicalFilePath() is empty for a path that does not exist, hence the fallback to textual
    // cleaning: /opt/x/../kestu still becomes /opt/kestu.
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

bool sameProgram(const QString &a, const QString &b)
{
    // A bare name ("kestu") says nothing about which program it is.
    if (!QDir::isAbsolutePath(a) || !QDir::isAbsolutePath(b))
        return false;
    return normalised(a) == normalised(b);
}

// An empty list, or a program given as a bare name, gives false.
bool listed(const QStringList &programs, const QString &program)
{
    for (const QString &p : programs)
        if (sameProgram(p, program))
            return true;
    return false;
}

}  // namespace kestu::loginitem
