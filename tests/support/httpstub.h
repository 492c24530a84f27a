#pragma once
// A small HTTP/1.1 server on 127.0.0.1 standing in for the remote services: fixed
// answers per path, a request log, and faults (error status, delay, dropped connection).
#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QStringList>
#include <QTcpServer>

namespace testsupport {

class HttpStub : public QObject
{
    Q_OBJECT
public:
    struct Answer {
        int status = 200;
        QByteArray body;
        int delayMs = 0;
        bool drop = false;  // close the connection without answering
    };

    HttpStub();
    quint16 port() const { return server.serverPort(); }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }

    // Answer for a path (without the query); unknown paths get 404.
    void on(const QString &path, const Answer &answer) { answers[path] = answer; }
    void on(const QString &path, int status, const QByteArray &body) { answers[path] = Answer{status, body, 0, false}; }

    QStringList requests;  // path and query of every request, in order

private:
    void serve(class QTcpSocket *socket);
    QTcpServer server;
    QMap<QString, Answer> answers;
};

}  // namespace testsupport
