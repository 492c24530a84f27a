#include "common/download.h"

#include "common/jsonfile.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <cerrno>
#include <unistd.h>

namespace kestu {

static const int kMaxRedirects = 10;
static const qint64 kReadBufferBytes = 1024 * 1024;

QNetworkAccessManager *Download::manager()
{
    static QPointer<QNetworkAccessManager> shared;
    if (!shared)
        shared = new QNetworkAccessManager(QCoreApplication::instance());
    return shared;
}

Download::Download(QObject *parent) : QObject(parent)
{
    qRegisterMetaType<DownloadResult>();
    stallTimer.setSingleShot(true);
    deadlineTimer.setSingleShot(true);
    connect(&stallTimer, &QTimer::timeout, this, [this]() {
        fail(QStringLiteral("no data for %1 s").arg(options.stallMs / 1000.0));
    });
    connect(&deadlineTimer, &QTimer::timeout, this, [this]() {
        fail(QStringLiteral("no answer within %1 s").arg(options.deadlineMs / 1000.0));
    });
}

Download::~Download()
{
    if (state != State::Running)
        return;
    dropReply();
    if (part.isOpen())
        part.close();
    if (!target.isEmpty())
        QFile::remove(part.fileName());
}

void Download::toFile(const QUrl &url, const QString &destPath, const Options &opt)
{
    target = destPath;
    start(url, opt);
}

void Download::toMemory(const QUrl &url, const Options &opt)
{
    target.clear();
    start(url, opt);
}

void Download::cancel()
{
    if (state != State::Running)
        return;
    wasCancelled = true;
    fail(QStringLiteral("cancelled"));
}

void Download::start(const QUrl &url, const Options &opt)
{
    if (state == State::Running) {  // a new start replaces the running one without a signal
        dropReply();
        if (part.isOpen())
            part.close();
        QFile::remove(part.fileName());
    }
    ++run;
    options = opt;
    state = State::Running;
    wasCancelled = false;
    local = false;
    statusChecked = false;
    statusRefused = false;
    status = 0;
    received = 0;
    expected = -1;
    spaceCheckedFor = -1;
    room = -1;
    nextSpaceCheck = 0;
    error.clear();
    memory.clear();
    lastUrl = url;

    const QString scheme = url.scheme();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        fail(QStringLiteral("not an http or https address"));
        return;
    }
    if (!target.isEmpty()) {
        part.setFileName(target + QStringLiteral(".part"));
        // Unbuffered: every write reaches the disk here, where its error number is known.
        if (!part.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
            failLocally(QStringLiteral("cannot write ") + part.fileName() + QStringLiteral(": ") + part.errorString());
            return;
        }
        if (!checkRoom(0))
            return;
    }

    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         opt.followRedirects ? QNetworkRequest::NoLessSafeRedirectPolicy
                                             : QNetworkRequest::ManualRedirectPolicy);
    request.setMaximumRedirectsAllowed(kMaxRedirects);
    // The bytes counted and capped are the bytes stored: no transparent decompression.
    request.setRawHeader("Accept-Encoding", "identity");
    if (opt.ssl)
        request.setSslConfiguration(*opt.ssl);
    reply = manager()->get(request);
    // A bounded buffer makes the network layer wait for the writes: memory stays flat
    // however large the answer, and each read hands the GUI thread a small piece.
    reply->setReadBufferSize(kReadBufferBytes);
    QNetworkReply *r = reply;
    connect(r, &QNetworkReply::readyRead, this, &Download::onReadyRead);
    connect(r, &QNetworkReply::finished, this, &Download::onFinished);
    connect(r, &QNetworkReply::metaDataChanged, this, [this]() {
        if (options.stallMs > 0)
            stallTimer.start(options.stallMs);
    });
    connect(r, &QNetworkReply::redirected, this, [this](const QUrl &to) {
        lastUrl = to;
        if (options.stallMs > 0)
            stallTimer.start(options.stallMs);
    });
    if (opt.stallMs > 0)
        stallTimer.start(opt.stallMs);
    if (opt.deadlineMs > 0)
        deadlineTimer.start(opt.deadlineMs);
}

bool Download::checkStatus()
{
    if (statusChecked)
        return checkLength();
    statusChecked = true;
    status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    lastUrl = reply->url();
    if (options.requireOk && status != 200) {
        if (status >= 400) {
            // The network layer reports this status as an error of its own right after;
            // aborting now would race it. The body is not kept and the timers still run.
            statusRefused = true;
            reply->setReadBufferSize(4096);
            return false;
        }
        fail(status ? QStringLiteral("HTTP status %1").arg(status) : QStringLiteral("no HTTP answer"));
        return false;
    }
    return checkLength();
}

bool Download::checkLength()
{
    // Read again at every step. After a redirect the reply may still show the length of the
    // redirect's own body for a while; a length below what has arrived is such a leftover.
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    const bool chunked = reply->rawHeader("Transfer-Encoding").toLower().contains("chunked");
    expected = length.isValid() && !chunked && length.toLongLong() >= received ? length.toLongLong() : -1;
    if (options.maxBytes >= 0 && expected > options.maxBytes) {
        fail(QStringLiteral("the answer is larger than %1 bytes").arg(options.maxBytes));
        return false;
    }
    // A declared length that cannot fit fails before its body is written.
    if (!target.isEmpty() && options.keepFree >= 0 && expected >= 0 && expected != spaceCheckedFor) {
        spaceCheckedFor = expected;
        const qint64 free = kestu::freeSpace(part.fileName());
        const qint64 needed = expected - received + options.keepFree;
        if (free >= 0 && needed > free) {
            failLocally(kestu::noSpaceText(needed, free));
            return false;
        }
    }
    return true;
}

// Looks at the free space again; onDisk of the bytes received are written already. The body
// may grow while the disk keeps keepFree bytes; an answer of no declared length is held to it too.
bool Download::checkRoom(qint64 onDisk)
{
    if (target.isEmpty() || options.keepFree < 0)
        return true;
    nextSpaceCheck = received + kestu::kSpaceCheckBytes;
    const qint64 free = kestu::freeSpace(part.fileName());
    if (free < 0) {
        room = -1;
        return true;
    }
    room = onDisk + free - options.keepFree;
    if (received <= room && room >= 0)
        return true;
    const qint64 coming = expected >= 0 ? expected : received;
    failLocally(kestu::noSpaceText(coming - onDisk + options.keepFree, free));
    return false;
}

bool Download::writePart(const QByteArray &data)
{
    const int fd = part.handle();
    const char *p = data.constData();
    qint64 left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int err = n < 0 ? errno : EIO;
            failLocally(QStringLiteral("cannot write ") + part.fileName() + QStringLiteral(": ") + kestu::writeErrorText(err));
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

bool Download::takeAvailable()
{
    const QByteArray data = reply->readAll();
    if (data.isEmpty())
        return true;
    received += data.size();
    if (expected >= 0 && expected < received)
        expected = -1;
    if (options.maxBytes >= 0 && received > options.maxBytes) {
        fail(QStringLiteral("the answer is larger than %1 bytes").arg(options.maxBytes));
        return false;
    }
    if (!target.isEmpty()) {
        const qint64 onDisk = received - data.size();
        if ((received >= nextSpaceCheck || (room >= 0 && received > room)) && !checkRoom(onDisk))
            return false;
        if (!writePart(data))
            return false;
    } else {
        memory.append(data);
    }
    if (options.stallMs > 0)
        stallTimer.start(options.stallMs);
    emit progress(received, expected);
    return true;
}

void Download::onReadyRead()
{
    if (state != State::Running || !reply)
        return;
    if (checkStatus())
        takeAvailable();
    else if (statusRefused)
        reply->readAll();  // dropped
}

void Download::onFinished()
{
    if (state != State::Running || !reply)
        return;
    const QNetworkReply::NetworkError e = reply->error();
    if (e != QNetworkReply::NoError) {
        const int code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // Errors the network layer makes of an HTTP status, not of a broken transfer.
        const bool fromStatus = (e >= QNetworkReply::ContentAccessDenied && e <= QNetworkReply::UnknownContentError)
                                || (e >= QNetworkReply::InternalServerError && e <= QNetworkReply::UnknownServerError)
                                || e == QNetworkReply::ProtocolInvalidOperationError;
        if (!fromStatus || !code) {
            fail(reply->errorString());
            return;
        }
        status = code;
        if (options.requireOk && code != 200) {
            fail(QStringLiteral("HTTP status %1").arg(code));
            return;
        }
    }
    if (statusRefused) {
        fail(QStringLiteral("HTTP status %1").arg(status));
        return;
    }
    if (!checkStatus() || !takeAvailable() || !checkLength())
        return;
    // The network layer may take a closed connection for the end of the body.
    if (expected >= 0 && received < expected) {
        fail(QStringLiteral("the answer ended after %1 of %2 bytes").arg(received).arg(expected));
        return;
    }
    if (!target.isEmpty()) {
        if (!part.flush()) {
            failLocally(QStringLiteral("cannot write ") + part.fileName() + QStringLiteral(": ") + part.errorString());
            return;
        }
        part.close();
        if (part.error() != QFileDevice::NoError) {
            failLocally(QStringLiteral("cannot write ") + part.fileName() + QStringLiteral(": ") + part.errorString());
            return;
        }
        // The old file stays whole until the part replaces it in one step.
        QString why;
        if (!kestu::renameOver(part.fileName(), target, &why)) {
            failLocally(QStringLiteral("cannot rename ") + part.fileName() + QStringLiteral(": ") + why);
            return;
        }
    }
    succeed();
}

void Download::dropReply()
{
    stallTimer.stop();
    deadlineTimer.stop();
    if (QNetworkReply *r = reply) {
        reply = nullptr;
        disconnect(r, nullptr, this, nullptr);
        r->abort();
        r->deleteLater();
    }
}

void Download::fail(const QString &why)
{
    if (state != State::Running)
        return;
    state = State::Failed;
    error = why;
    dropReply();
    memory.clear();
    if (part.isOpen())
        part.close();
    if (!target.isEmpty())
        QFile::remove(part.fileName());
    end();
}

void Download::failLocally(const QString &why)
{
    if (state != State::Running)
        return;
    local = true;
    fail(why);
}

void Download::succeed()
{
    state = State::Succeeded;
    dropReply();
    end();
}

DownloadResult Download::result() const
{
    DownloadResult r;
    r.ok = state == State::Succeeded;
    r.cancelled = wasCancelled;
    r.failedLocally = local;
    r.httpStatus = status;
    r.error = error;
    r.path = target;
    r.body = memory;
    r.finalUrl = lastUrl;
    r.bytes = received;
    return r;
}

void Download::end()
{
    // Queued, so a caller that connects after starting, or that cancels from inside its own
    // code, hears the end from the event loop and never inside its own call.
    const DownloadResult r = result();
    const int thisRun = run;
    QMetaObject::invokeMethod(
        this, [this, r, thisRun]() {
            if (thisRun != run)
                return;
            QPointer<Download> alive(this);
            emit finished(r);
            if (alive && selfDelete)
                deleteLater();
        },
        Qt::QueuedConnection);
}

}  // namespace kestu

#include "moc_download.cpp"
