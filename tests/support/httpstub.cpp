#include "httpstub.h"

#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

namespace testsupport {

HttpStub::HttpStub()
{
    server.listen(QHostAddress::LocalHost, 0);
    connect(&server, &QTcpServer::newConnection, this, [this]() {
        while (QTcpSocket *s = server.nextPendingConnection()) {
            connect(s, &QTcpSocket::readyRead, this, [this, s]() { serve(s); });
            connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        }
    });
}

void HttpStub::serve(QTcpSocket *socket)
{
    const QByteArray buffer = socket->property("buf").toByteArray() + socket->readAll();
    if (buffer.indexOf("\r\n\r\n") < 0) {
        socket->setProperty("buf", buffer);  // headers not complete yet
        return;
    }
    socket->setProperty("buf", QByteArray());
    const QList<QByteArray> first = buffer.left(buffer.indexOf("\r\n")).split(' ');
    const QString target = first.size() > 1 ? QString::fromLatin1(first[1]) : QString();
    requests.append(target);
    const QString path = QUrl(target).path();
    const Answer answer = answers.value(path, Answer{404, "not found", 0, false});
    auto reply = [socket, answer]() {
        if (answer.drop) {
            socket->abort();
            return;
        }
        QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.status) + " X\r\n";
        head += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
        head += "Connection: close\r\n\r\n";
        socket->write(head + answer.body);
        socket->disconnectFromHost();
    };
    if (answer.delayMs > 0)
        QTimer::singleShot(answer.delayMs, socket, reply);
    else
        reply();
}

}  // namespace testsupport
