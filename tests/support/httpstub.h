#pragma once
// A small HTTP/1.1 server on 127.0.0.1 standing in for the remote services: answers per
// route (a path, or a path with its query for one exact request), an ordered request log,
// and faults per route (any status, redirects, a reset or a short body, a stall, a slow
// chunked body, a trickle, no Content-Length, an endless body,
// more body than declared). Bodies may be streamed from files. With TLS it serves
// HTTPS under a certificate from a test CA made at run time, or an untrusted one.
#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QSslConfiguration>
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
        int delayMs = 0;    // wait this long before answering
        bool drop = false;  // close the connection without answering

        enum Fault {
            None,
            Reset,      // send faultAt body bytes, then reset the connection
            Short,      // declare the whole length, send faultAt bytes, close cleanly
            Stall,      // accept the request and never answer
            StallBody,  // send the head and faultAt body bytes, then nothing more
            Chunked,    // chunked body, chunkBytes per chunk, chunkGapMs apart
            Trickle,    // the whole length declared, then chunkBytes of the body every chunkGapMs
            NoLength,   // no Content-Length: the body ends when the connection closes
            Endless,    // no Content-Length, the body sent again and again until the client goes
            Overlong,   // declare faultAt bytes as the length, then send the whole body
        };
        Fault fault = None;
        qint64 faultAt = 0;
        int chunkBytes = 0;    // 0: the whole body in one chunk (Trickle: one byte)
        int chunkGapMs = 0;
        QString bodyFile;      // streamed from this file instead of `body`
        QString location;      // Location header, for redirects
        QList<QPair<QByteArray, QByteArray>> headers;  // further header lines
    };

    struct Request {
        QString method;
        QString target;                       // path and query
        QMap<QByteArray, QByteArray> headers; // names in lower case
        qint64 arrivedMs = -1;                // since the stub started
        qint64 answeredMs = -1;               // when its answer ended (-1: never)
    };

    enum class Tls { None, Trusted, Untrusted };

    explicit HttpStub(Tls tls = Tls::None);
    ~HttpStub() override;
    quint16 port() const;
    QString base() const;

    // Answer for a route: "/path" for every query, or "/path?query" for that request only
    // (which wins). Unknown routes get 404.
    void on(const QString &route, const Answer &answer) { answers[route] = answer; }
    void on(const QString &route, int status, const QByteArray &body) { answers[route] = Answer{status, body}; }
    // A redirect to `to` (a path on this stub or a whole address).
    void redirect(const QString &route, const QString &to, int status = 302);

    QStringList requests;  // path and query of every request, in order
    QList<Request> log;    // the same requests with their details

    // Client settings that trust the test CA (and nothing else).
    static QSslConfiguration trustingTestCa();
    // Whether the test CA could be made (openssl present and Qt built with TLS).
    static bool tlsAvailable();

private:
    friend class StubConnection;
    const Answer *answerFor(const QString &target) const;
    class QTcpServer *server = nullptr;
    QMap<QString, Answer> answers;
    QElapsedTimer clock;
    Tls tls;
};

}  // namespace testsupport
