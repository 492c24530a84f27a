#pragma once
// The self-update window: downloads the program's update archive, checks it whole, has the
// main window stop the services, moves every file the archive replaces into the
// replaced-files folder, unpacks the archive over the install root (undoing everything
// when that fails or is cancelled), and restarts the program.
#include "catalogue/selfupdate.h"
#include "common/download.h"

#include <QMainWindow>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>

#include <atomic>
#include <memory>

class QCloseEvent;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

class Ui_KestuUpdate
{
public:
    QLabel *titleLabel = nullptr;
    QLabel *noteLabel = nullptr;
    QProgressBar *progressBar = nullptr;
    QPushButton *continueButton = nullptr;

    void setupUi(QMainWindow *KestuUpdate);
    void retranslateUi(QMainWindow *KestuUpdate);
};

namespace Ui { class KestuUpdate : public Ui_KestuUpdate {}; }

class KestuUpdate : public QMainWindow
{
    Q_OBJECT
public:
    KestuUpdate(QString link, QString currentVersion, QString newVersion, QWidget *parent = nullptr);
    ~KestuUpdate() override;

    // The checksum (hex) the update service gave for the archive; empty: none given.
    void setSha256(const QString &hex) { sha256 = hex; }

    // TLS settings for the archive download; null: the system's. Tests trust their own CA.
    static QSslConfiguration *sslConfiguration;

    QString link;
    QString currentVersion;
    QString newVersion;
    QString sha256;
    Ui::KestuUpdate *ui = nullptr;
    QPointer<kestu::Download> reply;  // the running archive download
    QPointer<kestu::selfupdate::ApplyJob> job;  // what follows the download
    // The window's busy flag: set from Continue until the job ends or fails, cleared when
    // the user confirms closing (which cancels the download or the job).
    std::shared_ptr<std::atomic_bool> isDownloading;

signals:
    void updateDownloadProgress(qlonglong bytesReceived, qlonglong bytesTotal);

public slots:
    void download(QString link);
    void onReply(const kestu::DownloadResult &result);
    void onUpdateProgress(qlonglong bytesReceived, qlonglong bytesTotal);
    void doUnzip();
    void unzippingProgress(int i, int count);
    void unzippingFinished(const kestu::JobOutcome &outcome);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QSslConfiguration tls;  // the archive download's, when sslConfiguration is not set
    // A step failed: log it, drop the archive, and let Continue start again.
    void fail(const QStringList &lines);
    void setBusy(bool busy);
    bool taskRunning() const;
    bool closing = false;  // a confirmed close waits for a running task to return
};
