#include "catalogue/kestuupdate.h"

#include "common/modal.h"
#include "kestu.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

void Ui_KestuUpdate::setupUi(QMainWindow *KestuUpdate)
{
    if (KestuUpdate->objectName().isEmpty())
        KestuUpdate->setObjectName(QStringLiteral("KestuUpdate"));
    KestuUpdate->resize(355, 150);

    titleLabel = new QLabel(KestuUpdate);
    titleLabel->setGeometry(0, 30, 355, 25);
    titleLabel->setStyleSheet(QStringLiteral("QLabel{font-size:20px;qproperty-alignment: AlignCenter;}"));

    noteLabel = new QLabel(KestuUpdate);
    noteLabel->setGeometry(0, 55, 355, 20);
    noteLabel->setStyleSheet(QStringLiteral("QLabel{font-size:11px;qproperty-alignment:AlignCenter;}"));

    progressBar = new QProgressBar(KestuUpdate);
    progressBar->setGeometry(5, 80, 345, 25);
    progressBar->setAlignment(Qt::AlignCenter);
    progressBar->setValue(0);
    progressBar->setStyleSheet(QStringLiteral(
        "QProgressBar{border: 1px solid grey;font-weight:bold;color:#424642}QProgressBar::chunk{background:#4cd038}"));

    continueButton = new QPushButton(KestuUpdate);
    continueButton->setGeometry(127, 115, 100, 25);
}

void Ui_KestuUpdate::retranslateUi(QMainWindow *KestuUpdate)
{
    KestuUpdate->setWindowTitle(QCoreApplication::translate("KestuUpdate", "KESTU Update"));
    noteLabel->setText(QStringLiteral("NOTE:KESTU and all other services will be restarted after update"));
    continueButton->setText(QStringLiteral("Continue"));
}

KestuUpdate::KestuUpdate(QString link_, QString currentVersion_, QString newVersion_, QWidget *parent)
    : QMainWindow(parent), link(std::move(link_)), currentVersion(std::move(currentVersion_)),
      newVersion(std::move(newVersion_)), isDownloading(std::make_shared<std::atomic_bool>(false))
{
    ui = new Ui::KestuUpdate;
    ui->setupUi(this);
    ui->retranslateUi(this);
    ui->titleLabel->setText(QStringLiteral("Update KESTU from ") + currentVersion + QStringLiteral(" to ") + newVersion);
    Kestu::windowsize(355, 150, this);
    setAttribute(Qt::WA_DeleteOnClose);
}

KestuUpdate::~KestuUpdate() { delete ui; }

void KestuUpdate::closeEvent(QCloseEvent *event)
{
    if (!isDownloading->load()) {
        event->accept();
        return;
    }
    const auto answer = kestu::modal::question(
        this, QCoreApplication::translate("KestuUpdate", "Downloading is in progress."),
        QStringLiteral("If you close downloaded data will be lost. Do you want to close?"),
        QMessageBox::Yes | QMessageBox::No);
    if (answer != QMessageBox::Yes) {
        event->ignore();
        return;
    }
    isDownloading->store(false);
    event->accept();
}
