#pragma once
// php.ini extension lines, edited whole-line so nothing else in the file moves.
//
// A line belongs to extension N when, trimmed and without one leading ";", it sets
// "extension" (or "zend_extension" for a Zend extension) to N in a form PHP accepts: the
// key in any letter case, blanks around "=", the value quoted or followed by a "; comment",
// with or without its ".so". Active lines load the extension; commented ones do not.
// Every other byte, line endings included, stays.
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace kestu::phpini {

enum class LineKind { Other, Active, Commented };

// "extension=" + name, or "zend_extension=" + name.
QByteArray enabledLine(const QString &name, bool zend);

// What a line (without its line ending) is for this extension.
LineKind classify(const QByteArray &line, const QString &name, bool zend);

// Whether some line of the file loads the extension.
bool isEnabled(const QByteArray &ini, const QString &name, bool zend);

// Uncomments the first commented line, or appends an active line; unchanged when an
// active line is already there.
QByteArray enable(const QByteArray &ini, const QString &name, bool zend);

// Comments every active line; unchanged when there is none.
QByteArray disable(const QByteArray &ini, const QString &name, bool zend);

// The name written into php.ini for a listed name: each position k of "ext" whose entry
// equals the name (as it stands by then) maps it to "zend_extension"[k]. A position
// without a partner in "zend_extension" leaves the name alone.
QString writtenName(const QString &listed, const QStringList &ext, const QStringList &zendExtensions);

// Whether the written name takes the Zend forms: it equals an entry of "zend_extension".
bool isZend(const QString &written, const QStringList &zendExtensions);

// Whether the editor shows a listed name ticked: some active line for its written name
// that also matches the descriptor's "check_extension" wildcard (anywhere in the line).
bool shownEnabled(const QByteArray &ini, const QString &listed, const QString &checkPattern, const QStringList &ext,
                  const QStringList &zendExtensions);

// Switches listed names on, then others off, each under its written name and forms.
QByteArray apply(const QByteArray &ini, const QStringList &enableNames, const QStringList &disableNames,
                 const QStringList &ext, const QStringList &zendExtensions);

// Names that would break the one-line form (line breaks and other control characters).
bool isWritableName(const QString &name);

}  // namespace kestu::phpini
