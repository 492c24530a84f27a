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

// How a download ended, handed over with finished(): the caller keeps the value and never
// reads the object back.
struct DownloadResult {
    bool ok = false;
    bool cancelled = false;
    bool failedLocally = false;  // see Download::failedLocally()
    int httpStatus = 0;          // 0 when no answer came
    QString error;               // for the log line; empty when ok
    QString path;                // toFile: the file written; empty for memory downloads
    QByteArray body;             // toMemory only
    QUrl finalUrl;
    qint64 bytes = 0;            // bytes received
};
Q_DECLARE_METATYPE(DownloadResult)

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
    // Finishes with ok() false and errorString() "cancelled"; no partial file remains.
    void cancel();

    bool ok() const { return state == State::Succeeded; }
    bool cancelled() const { return wasCancelled; }
    // The failure happened on this machine, not on the way: the file could not be created or
    // written, its disk is full, or the finished file could not take its name.
    bool failedLocally() const { return local; }
    bool running() const { return state == State::Running; }
    int httpStatus() const { return status; }    // 0 when no answer came
    QString errorString() const { return error; } // for the log line
    QByteArray body() const { return memory; }   // toMemory only
    QUrl finalUrl() const { return lastUrl; }
    qint64 bytesReceived() const { return received; }
    DownloadResult result() const;

    // The download deletes itself once its end is announced; the caller keeps no pointer
    // to read or delete afterwards.
    void deleteWhenFinished() { selfDelete = true; }

    // The shared network access manager of the GUI thread.
    static QNetworkAccessManager *manager();

signals:
    void progress(qint64 received, qint64 total); // total -1 when unknown
    void finished(const DownloadResult &result);  // exactly once; the slot may delete the object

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
