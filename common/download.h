#pragma once
// One download into a file or into memory, driven by the GUI thread's event loop: it never
// blocks and never runs a loop of its own. Only HTTP 200 counts by default, redirects never
// lower the security of the address, a stall and an optional deadline fail it on its own
// timers (the transfer timeout of the network layer is not kept after a redirect), a size cap
// bounds what arrives, every write is checked, and a download that does not succeed leaves
// neither a partial file nor a changed target. A download to a file never fills its disk: a
// declared length that does not fit fails it before the first byte, and any body stops while
// the disk still has keepFree bytes left (looked at again as the body grows).
#include <QByteArray>
#include <QFile>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>
#include <QTimer>
#include <QUrl>

#include "common/diskspace.h"

class QNetworkAccessManager;
class QNetworkReply;

namespace kestu {

// How a download ended, handed over with finished(): the caller keeps the value and never
// reads the object back.
struct DownloadResult {
    bool ok = false;
    bool cancelled = false;
    // The failure happened on this machine, not on the way: the file could not be created or
    // written, its disk is full, or the finished file could not take its name.
    bool failedLocally = false;
    int httpStatus = 0;          // 0 when no answer came
    QString error;               // for the log line; empty when ok
    QString path;                // toFile: the file written; empty for memory downloads
    QByteArray body;             // toMemory only
    QUrl finalUrl;
    qint64 bytes = 0;            // bytes received
};
class Download : public QObject
{
    Q_OBJECT
public:
    struct Options {
        qint64 maxBytes = -1;        // size cap for what the caller expects; exceeding it fails the download
        qint64 keepFree = kestu::kKeepFreeBytes; // toFile: bytes the body leaves free on its disk; -1: no check
        int stallMs = 30000;         // no bytes for this long fails the download (own timer, also after redirects)
        int deadlineMs = 0;          // >0: whole download must end within this time
        bool followRedirects = true; // no redirect to a less safe scheme; false: a 3xx is returned as is
        bool requireOk = true;       // only HTTP 200 counts
        QSslConfiguration *ssl = nullptr; // tests pass their CA; null = system default
    };

    explicit Download(QObject *parent = nullptr);
    ~Download() override;

    // Writes destPath + ".part" as the body arrives and renames it over destPath at the end.
    void toFile(const QUrl &url, const QString &destPath, const Options &opt);
    void toMemory(const QUrl &url, const Options &opt);
    // Finishes with a result that is not ok, cancelled, with the error "cancelled"; no partial file remains.
    void cancel();

    bool running() const { return state == State::Running; }

    // The download deletes itself once its end is announced; the caller keeps no pointer
    // to read or delete afterwards.
    void deleteWhenFinished() { selfDelete = true; }

    // The shared network access manager of the GUI thread.
    static QNetworkAccessManager *manager();

signals:
    void progress(qint64 received, qint64 total); // total -1 when unknown
    // In full: the metatype is looked up by this name (queued calls, QSignalSpy).
    void finished(const kestu::DownloadResult &result);  // exactly once; the slot may delete the object

private:
    enum class State { Idle, Running, Succeeded, Failed };
    void start(const QUrl &url, const Options &opt);
    void onReadyRead();
    void onFinished();
    bool takeAvailable();
    bool checkStatus();
    bool checkLength();
    bool checkRoom(qint64 onDisk);
    bool writePart(const QByteArray &data);
    void fail(const QString &why);
    void failLocally(const QString &why);
    void succeed();
    void end();
    void dropReply();
    DownloadResult result() const;

    Options options;
    State state = State::Idle;
    bool wasCancelled = false;
    bool selfDelete = false;
    bool local = false;
    bool statusChecked = false;
    bool statusRefused = false;
    int run = 0;  // counts starts, so the end of a replaced run is not announced
    int status = 0;
    qint64 received = 0;
    qint64 expected = -1;
    qint64 spaceCheckedFor = -1; // the declared length last held against the free space
    qint64 room = -1;           // toFile: received may grow to this and still leave keepFree, as last looked at; -1 unknown
    qint64 nextSpaceCheck = 0;
    QString error;
    QString target;  // toFile: the final path; empty for memory downloads
    QFile part;
    QByteArray memory;
    QUrl lastUrl;
    QPointer<QNetworkReply> reply;
    QTimer stallTimer;
    QTimer deadlineTimer;
};

// What one download fetches, and where to: into destPath (through destPath + ".part"), or
// into memory when destPath is empty.
struct DownloadRequest {
    QUrl url;
    QString destPath;
    Download::Options options;
};

// Starts one download that belongs to context. slot, a slot of context or a function, runs
// once with the DownloadResult and never once context is gone: the download goes with it and
// leaves no partial file. The download deletes itself after slot; the pointer returned serves
// progress and cancel until then, so a caller that keeps it holds it in a QPointer or drops
// it in slot.
template <typename Context, typename Slot>
Download *download(const DownloadRequest &request, Context *context, Slot slot)
{
    Q_ASSERT(context);
    auto *d = new Download(context);
    d->deleteWhenFinished();
    QObject::connect(d, &Download::finished, context, std::move(slot));
    // The end is announced from the event loop, never inside this call.
    if (request.destPath.isEmpty())
        d->toMemory(request.url, request.options);
    else
        d->toFile(request.url, request.destPath, request.options);
    return d;
}
}  // namespace kestu

Q_DECLARE_METATYPE(kestu::DownloadResult)
