#pragma once
// The web server's port-conflict check: the port of its Listen directives and the test
// of a start process's error output for a failed bind to it.
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace kestu {

// The argument of the last Listen directive among these lines: a line whose first word
// is "Listen" and whose argument ends in a digit ("80", "127.0.0.1:8080"). Commented
// lines are not directives. Empty when there is none.
QString listenPort(const QStringList &lines);

// The same for a web-server configuration file; only a path containing "httpd.conf" or
// "httpd-ssl.conf" is read, anything else (or a missing file) gives "".
QString listenPortOfFile(const QString &path);

// The port of a Listen argument: the part after an address ("127.0.0.1:8080" gives "8080").
QString portOfListen(const QString &argument);

// Whether the error text says a bind on this port failed, on whatever address. The port
// must stand whole: an error about 8080 is not one about 80. An empty port never matches.
bool reportsBindFailure(const QString &errorText, const QString &port);

// The ports of the two Listen arguments, main configuration's first, that the error text
// reports taken; each once.
QStringList conflictingPorts(const QString &errorText, const QString &mainPort, const QString &sslPort);

// The box text for one conflict.
QString portConflictText(const QString &fullName, const QString &port);

// The line of a start's error output that says why it failed, given the line kept from the
// earlier output and the new output. A line naming a failed bind (the port is taken) wins
// over whatever the server says after it, such as the logs it then cannot open; otherwise
// the last non-empty line of the newest output is the reason.
QString startErrorReason(const QString &kept, const QString &newOutput);

// Error output as text: UTF-8 up to its first NUL byte.
QString errorOutputText(const QByteArray &bytes);

}  // namespace kestu
