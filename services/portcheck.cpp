// The port-conflict check on the start processes' error output.
#include "services/portcheck.h"

#include "common/jsonfile.h"

#include <QRegularExpression>

namespace kestu {

QString listenPort(const QStringList &lines)
{
    static const QRegularExpression space(QStringLiteral("\\s+"));
    QString port;
    for (const QString &line : lines) {
        const QStringList words = line.trimmed().split(space, Qt::SkipEmptyParts);
        // A commented directive ("# Listen 81") is not one: words[0] is "#".
        if (words.size() < 2 || words[0] != QLatin1String("Listen"))
            continue;
        const QString argument = words[1];
        if (argument.back().isDigit())
            port = argument;  // the last directive wins
    }
    return port;
}

QString listenPortOfFile(const QString &path)
{
    if (!path.contains(QLatin1String("httpd.conf")) && !path.contains(QLatin1String("httpd-ssl.conf")))
        return QString();
    return listenPort(readTextFile(path).split(QRegularExpression(QStringLiteral("\\r?\\n"))));
}

QString portOfListen(const QString &argument)
{
    // "127.0.0.1:8080", "[::]:8080" and "8080" all listen on 8080.
    const int colon = argument.lastIndexOf(QLatin1Char(':'));
    return colon < 0 ? argument : argument.mid(colon + 1);
}

bool reportsBindFailure(const QString &errorText, const QString &port)
{
    if (port.isEmpty())
        return false;
    // The server names the address it tried: 0.0.0.0, a loopback address, [::] or another.
    static const QRegularExpression bind(
        QStringLiteral("could not bind to address (?:\\[[0-9A-Fa-f:.%]*\\]|[0-9A-Za-z.%-]+):([0-9]+)"));
    for (auto it = bind.globalMatch(errorText); it.hasNext();)
        if (it.next().captured(1) == port)
            return true;
    return false;
}

QStringList conflictingPorts(const QString &errorText, const QString &mainPort, const QString &sslPort)
{
    QStringList ports;
    for (const QString &listen : {mainPort, sslPort}) {
        const QString port = portOfListen(listen);
        if (!ports.contains(port) && reportsBindFailure(errorText, port))
            ports.append(port);
    }
    return ports;
}

QString portConflictText(const QString &fullName, const QString &port)
{
    return fullName + QStringLiteral(" port:") + port + QStringLiteral(" is being used by another application.");
}

namespace {
// How well a line says why a start failed: the make_sock line names the address and port,
// a bare "in use" line at least the cause, anything else only the last thing said.
int reasonRank(const QString &line)
{
    if (line.contains(QLatin1String("could not bind to address")))
        return 2;
    return line.contains(QLatin1String("Address already in use")) ? 1 : 0;
}
}  // namespace

QString startErrorReason(const QString &kept, const QString &newOutput)
{
    QString reason = kept;
    int rank = kept.isEmpty() ? -1 : reasonRank(kept);
    for (const QString &raw : newOutput.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.isEmpty())
            continue;
        const int r = reasonRank(line);
        if (r >= rank) {  // a later line of equal weight is the newer news
            reason = line;
            rank = r;
        }
    }
    return reason;
}

QString errorOutputText(const QByteArray &bytes)
{
    const int nul = bytes.indexOf('\0');
    return QString::fromUtf8(nul < 0 ? bytes : bytes.left(nul));
}

}  // namespace kestu
