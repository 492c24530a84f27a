#pragma once
// The self-update window: downloads the program's update archive, checks it whole, has the
// main window stop the services, moves every file the archive replaces into the
// replaced-files folder, unpacks the archive over the install root (undoing everything
// when that fails or is cancelled), and restarts the program.
#include <QFutureWatcher>
#include <QMainWindow>
#include <QPointer>
#include <QString>

#include <atomic>
#include <memory>

class QCloseEvent;
class QLabel;
class QProgressBar;
class QPushButton;
class QSslConfiguration;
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

    QString link;
    QString currentVersion;
    QString newVersion;
    QString sha256;
    Ui::KestuUpdate *ui = nullptr;
    int entryCount = 0;
    // The window's busy flag: set from Continue until the job ends or fails, cleared when
    // the user confirms closing; the tasks stop at their next look at it.
    std::shared_ptr<std::atomic_bool> isDownloading;

protected:
    void closeEvent(QCloseEvent *event) override;
};
