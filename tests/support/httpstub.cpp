/*
 * Serves canned HTTP answers on a loopback port, plain or over TLS with certificates made at run
 * time. The server hands each new socket to a StubConnection, which gathers one request head, logs
 * it in the stub, copies the answer for its route and plays that answer together with its fault.
 * The body goes out either through pump, driven by the socket's bytesWritten signal, or through
 * sendChunk, driven by a timer, and both draw on nextBlock. Ownership runs from stub to server to
 * socket to connection, so destroying the stub ends them all. A route must be set before its
 * request arrives.
 */
#include "httpstub.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <sys/socket.h>

namespace testsupport {

// ---- the test CA, made once per test process ----

namespace {
// The certificates and keys of both TLS modes; they are complete only when ok is true.
struct TestCa {
    bool ok = false;
    QSslCertificate ca, server, untrusted;
    QSslKey serverKey, untrustedKey;
};

// Runs the tool inside dir, so the arguments can use bare file names. A tool that does not start,
// runs over 30 seconds, crashes or exits non-zero gives false, with its output in the warning.
bool openssl(const QString &dir, const QStringList &args)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("openssl"), args);
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning("openssl %s failed: %s", qPrintable(args.join(' ')), p.readAll().constData());
        return false;
    }
    return true;
}

// An unreadable file gives empty bytes, from which a null certificate or key is built; the final
// check in testCa catches that.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

const TestCa &testCa()
{
    // The lambda runs once, at the first call. A failed attempt is kept as well, so later calls
    // return the same result with ok false and do not try again.
    static TestCa made = [] {
        TestCa t;
        if (!QSslSocket::supportsSsl())
            return t;
        QTemporaryDir dir;
        const QString d = dir.path();
        // Shared by the three requests: a new P-256 key, written without a passphrase so that
        // QSslKey can load it without being given one.
        const QStringList ec{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
        QFile ext(d + "/server.ext");
        if (!ext.open(QIODevice::WriteOnly))
            return t;
        // The address that base() puts in its URLs has to be among these names, or a client that
        // checks the host would refuse the certificate.
        ext.write("basicConstraints=CA:FALSE\nsubjectAltName=IP:127.0.0.1,DNS:localhost\nextendedKeyUsage=serverAuth\n");
        ext.close();
        // The order matters: the CA's key signs the server's request, so both must exist before
        // the signing step, and the first failure skips the rest. The untrusted certificate is
        // self-signed but carries the same names, so a client refuses it for its issuer and not
        // for its host.
        const bool made = openssl(d, QStringList{"req", "-x509"} + ec
                                         + QStringList{"-keyout", "ca.key", "-out", "ca.crt", "-days", "2", "-subj",
                                                       "/CN=Kestu test CA", "-addext", "basicConstraints=critical,CA:TRUE",
                                                       "-addext", "keyUsage=critical,keyCertSign,cRLSign"})
                          && openssl(d, QStringList{"req"} + ec
                                            + QStringList{"-keyout", "server.key", "-out", "server.csr", "-subj",
                                                          "/CN=127.0.0.1"})
                          && openssl(d, {"x509", "-req", "-in", "server.csr", "-CA", "ca.crt", "-CAkey", "ca.key",
                                         "-CAcreateserial", "-out", "server.crt", "-days", "2", "-extfile", "server.ext"})
                          && openssl(d, QStringList{"req", "-x509"} + ec
                                            + QStringList{"-keyout", "untrusted.key", "-out", "untrusted.crt", "-days",
                                                          "2", "-subj", "/CN=127.0.0.1", "-addext",
                                                          "subjectAltName=IP:127.0.0.1,DNS:localhost"});
        if (!made)
            return t;
        t.ca = QSslCertificate(readAll(d + "/ca.crt"));
        t.server = QSslCertificate(readAll(d + "/server.crt"));
        t.untrusted = QSslCertificate(readAll(d + "/untrusted.crt"));
        // The algorithm named here must match the "ec" keys requested above, or the key loads as
        // null.
        t.serverKey = QSslKey(readAll(d + "/server.key"), QSsl::Ec);
        t.untrustedKey = QSslKey(readAll(d + "/untrusted.key"), QSsl::Ec);
        t.ok = !t.ca.isNull() && !t.server.isNull() && !t.untrusted.isNull() && !t.serverKey.isNull()
               && !t.untrustedKey.isNull();
        return t;  // the keys live in memory only; the folder goes now
    }();
    return made;
}

// Hands out encrypted sockets through the usual pending queue, so StubConnection handles them like
// plain ones.
class TlsServer : public QTcpServer
{
public:
    TlsServer(QSslCertificate cert, QSslKey key, QObject *parent)
        : QTcpServer(parent), cert(std::move(cert)), key(std::move(key))
    {
    }

protected:
    void incomingConnection(qintptr handle) override
    {
        // The server as parent lets the stub's destructor find this socket among the server's
        // children.
        auto *s = new QSslSocket(this);
        if (!s->setSocketDescriptor(handle)) {
            delete s;
            return;
        }
        // Certificate and key must be in place before the handshake starts below. Clients are not
        // asked for a certificate.
        s->setLocalCertificate(cert);
        s->setPrivateKey(key);
        s->setPeerVerifyMode(QSslSocket::VerifyNone);
        addPendingConnection(s);
        s->startServerEncryption();
    }

private:
    QSslCertificate cert;
    QSslKey key;
};
}  // namespace

// The first call may take a while, since it makes the certificates.
bool HttpStub::tlsAvailable() { return testCa().ok; }

QSslConfiguration HttpStub::trustingTestCa()
{
    QSslConfiguration c = QSslConfiguration::defaultConfiguration();
    // Replaces the default list instead of adding to it, so publicly trusted certificates fail
    // under this configuration too.
    c.setCaCertificates({testCa().ca});
    return c;
}

// ---- one connection ----

class StubConnection : public QObject
{
public:
    // The socket is the parent, so the connection and its timers go when the socket is deleted.
    StubConnection(HttpStub *stub, QTcpSocket *socket) : QObject(socket), stub(stub), socket(socket)
    {
        connect(socket, &QTcpSocket::readyRead, this, &StubConnection::onReadyRead);
        connect(socket, &QTcpSocket::bytesWritten, this, &StubConnection::pump);
        // Also covers a client that leaves first: a stalled request gets its answeredMs here. The
        // member is written this->socket because the plain name would mean the constructor's
        // parameter, which the lambda does not capture.
        connect(socket, &QTcpSocket::disconnected, this, [this]() {
            markAnswered();
            this->socket->deleteLater();
        });
    }

private:
    void onReadyRead()
    {
        if (started)
            return;  // one request per connection; the answer closes it
        // The head may come in several pieces, so bytes are kept until the blank line is there. A
        // request body is not interpreted.
        buffer += socket->readAll();
        const int end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        started = true;
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        // "GET /a?x=1 HTTP/1.1" gives the method GET and the target "/a?x=1"; value() gives empty
        // strings for a line with too few parts.
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        HttpStub::Request r;
        r.method = QString::fromLatin1(first.value(0));
        r.target = QString::fromLatin1(first.value(1));
        for (int i = 1; i < lines.size(); ++i) {
            // A line without a colon, or with nothing before it, is skipped. When a header is
            // repeated the last value stays.
            const int colon = lines[i].indexOf(':');
            if (colon > 0)
                r.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
        r.arrivedMs = stub->clock.elapsed();
        stub->requests.append(r.target);
        stub->log.append(r);
        // An index stays usable when the list grows and moves its elements, which a pointer would
        // not.
        logIndex = stub->log.size() - 1;
        const HttpStub::Answer *a = stub->answerFor(r.target);
        // Copied, because the test may change the routes while a delay or a long body is still
        // running.
        answer = a ? *a : HttpStub::Answer{404, "not found"};
        if (answer.delayMs > 0)
            QTimer::singleShot(answer.delayMs, this, &StubConnection::respond);
        else
            respond();
    }

    void markAnswered()
    {
        // Only the first call sets the time, so the disconnect that follows a finished answer does
        // not overwrite it. The range check covers a test that has emptied the log.
        if (stub && logIndex >= 0 && logIndex < stub->log.size() && stub->log[logIndex].answeredMs < 0)
            stub->log[logIndex].answeredMs = stub->clock.elapsed();
    }

    void respond()
    {
        using F = HttpStub::Answer;
        if (answer.drop) {
            markAnswered();
            socket->abort();
            return;
        }
        // limit is still -1 here, which also keeps pump from doing anything.
        if (answer.fault == F::Stall)
            return;
        if (!answer.bodyFile.isEmpty()) {
            file.setFileName(answer.bodyFile);
            if (!file.open(QIODevice::ReadOnly)) {
                qWarning("stub: cannot open %s", qPrintable(answer.bodyFile));
                socket->abort();
                return;
            }
            total = file.size();
        } else {
            total = answer.body.size();
        }
        // How much of the body is really sent, while total is what most heads declare. With a
        // 10-byte body, Short and faultAt 4, the head says 10 and 4 bytes follow. A faultAt beyond
        // the body is cut to its size.
        limit = (answer.fault == F::Reset || answer.fault == F::Short || answer.fault == F::StallBody)
                    ? qMin(answer.faultAt, total)
                    : total;

        QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.status) + " Stub\r\n";
        if (!answer.location.isEmpty())
            head += "Location: " + answer.location.toUtf8() + "\r\n";
        for (const auto &h : answer.headers)
            head += h.first + ": " + h.second + "\r\n";
        // Overlong declares faultAt whatever the body's size. NoLength and Endless declare
        // nothing, so only the closing connection can end the body.
        if (answer.fault == F::Chunked)
            head += "Transfer-Encoding: chunked\r\n";
        else if (answer.fault == F::Overlong)
            head += "Content-Length: " + QByteArray::number(answer.faultAt) + "\r\n";
        else if (answer.fault != F::NoLength && answer.fault != F::Endless)
            head += "Content-Length: " + QByteArray::number(total) + "\r\n";
        head += "Connection: close\r\n\r\n";
        socket->write(head);
        if (answer.fault == F::Chunked || answer.fault == F::Trickle) {
            chunkTimer = new QTimer(this);
            connect(chunkTimer, &QTimer::timeout, this, &StubConnection::sendChunk);
            // The first block goes out after one gap, not together with the head.
            chunkTimer->start(answer.chunkGapMs);
            return;
        }
        pump();
    }

    // Gives the next piece of at most max bytes, empty at the end. With 10 bytes and max 4 the
    // pieces are 4, 4 and 2; Endless then starts again at the first byte. An empty endless body
    // gives an empty block, which ends pump's loop.
    QByteArray nextBlock(qint64 max)
    {
        if (answer.fault == HttpStub::Answer::Endless && sent >= limit && limit > 0) {
            sent = 0;  // round again
            if (file.isOpen())
                file.seek(0);
        }
        const qint64 n = qMin(max, limit - sent);
        if (n <= 0)
            return QByteArray();
        const QByteArray block = file.isOpen() ? file.read(n) : answer.body.mid(int(sent), int(n));
        sent += block.size();
        return block;
    }

    // Called once by respond and again whenever the socket has written bytes, so it picks up where
    // sent stands.
    void pump()
    {
        using F = HttpStub::Answer;
        if (limit < 0 || finishing || answer.fault == F::Chunked || answer.fault == F::Trickle)
            return;
        const bool endless = answer.fault == F::Endless;
        // Stops filling once 256 KiB are waiting, so a large file or an endless body is not queued
        // in memory as a whole.
        while ((sent < limit || endless) && socket->bytesToWrite() < 256 * 1024) {
            const QByteArray block = nextBlock(64 * 1024);
            if (block.isEmpty())
                break;
            socket->write(block);
        }
        if (endless)
            return;  // more when these bytes are out, until the client goes
        // Finishing waits until the queue is empty; the next bytesWritten comes back here. An
        // answer without a body gets here through its head's bytes.
        if (sent < limit || socket->bytesToWrite() > 0)
            return;
        // Later bytesWritten signals must not end the answer a second time.
        finishing = true;
        switch (answer.fault) {
        case F::StallBody:
            return;  // keep the connection open, send nothing more
        case F::Reset:
            // Let the client read what was sent, then reset instead of closing.
            QTimer::singleShot(50, this, [this]() {
                markAnswered();
                // Lingering switched on with a time of zero makes the close send a TCP reset
                // instead of the normal ending.
                const struct linger l { 1, 0 };
                ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &l, sizeof l);
                socket->abort();
            });
            return;
        // Short ends here too: a normal close after fewer bytes than the head declared.
        default:
            markAnswered();
            socket->disconnectFromHost();
        }
    }

    // Sends one block per timer tick and closes on the tick after the last one. A 3-byte Trickle
    // with a gap of 10 ms sends at about 10, 20 and 30 ms and closes at about 40.
    void sendChunk()
    {
        if (socket->state() != QAbstractSocket::ConnectedState) {
            chunkTimer->stop();
            return;
        }
        const bool trickle = answer.fault == HttpStub::Answer::Trickle;
        const QByteArray block = nextBlock(answer.chunkBytes > 0 ? answer.chunkBytes : trickle ? 1 : limit);
        if (!block.isEmpty()) {
            // Chunk sizes are hexadecimal: a 26-byte block is preceded by "1a". Trickle sends bare
            // bytes, since its head declared a length.
            socket->write(trickle ? block : QByteArray::number(block.size(), 16) + "\r\n" + block + "\r\n");
            return;
        }
        chunkTimer->stop();
        if (!trickle)
            socket->write("0\r\n\r\n");
        markAnswered();
        socket->disconnectFromHost();
    }

    QPointer<HttpStub> stub;
    QTcpSocket *socket;
    QByteArray buffer;
    bool started = false;
    bool finishing = false;
    int logIndex = -1;
    HttpStub::Answer answer;
    QFile file;
    // A limit of -1 means the head has not been prepared yet, and pump waits for that.
    qint64 total = 0, limit = -1, sent = 0;
    QTimer *chunkTimer = nullptr;
};

// ---- the server ----

HttpStub::HttpStub(Tls mode) : tls(mode)
{
    clock.start();
    if (mode == Tls::None) {
        server = new QTcpServer(this);
    } else {
        const TestCa &ca = testCa();
        if (!ca.ok)
            qWarning("stub: no test CA; HTTPS answers will fail");
        server = mode == Tls::Trusted ? new TlsServer(ca.server, ca.serverKey, this)
                                      : new TlsServer(ca.untrusted, ca.untrustedKey, this);
    }
    // Port 0 lets the system pick a free port, so several stubs can run at once; port() tells
    // which.
    server->listen(QHostAddress::LocalHost, 0);
    connect(server, &QTcpServer::newConnection, this, [this]() {
        // One signal may stand for several waiting connections, so the queue is emptied each time.
        while (QTcpSocket *s = server->nextPendingConnection())
            new StubConnection(this, s);
    });
}

// The disconnect called here is QObject's: it cuts the signals and leaves the socket open until
// the server is destroyed as a child.
HttpStub::~HttpStub()
{
    // Connections still open (a stall) go with the server, without touching the stub.
    for (QTcpSocket *s : server->findChildren<QTcpSocket *>())
        s->disconnect();
}

quint16 HttpStub::port() const { return server->serverPort(); }

QString HttpStub::base() const
{
    return QStringLiteral("%1://127.0.0.1:%2").arg(tls == Tls::None ? "http" : "https").arg(port());
}

void HttpStub::redirect(const QString &route, const QString &to, int status)
{
    // Replaces any earlier answer for the route.
    Answer a{status, "moved"};
    a.location = to;
    answers[route] = a;
}

// For "/a?x=1" it looks up "/a?x=1" first, then "/a", and gives null if neither is set. The
// pointer leads into the route map, so it must not be kept across a change of routes.
const HttpStub::Answer *HttpStub::answerFor(const QString &target) const
{
    auto exact = answers.constFind(target);
    if (exact != answers.constEnd())
        return &exact.value();
    auto byPath = answers.constFind(target.section(QLatin1Char('?'), 0, 0));
    return byPath != answers.constEnd() ? &byPath.value() : nullptr;
}

}  // namespace testsupport
