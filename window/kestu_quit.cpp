// Quit confirmation with its countdown, the window's close event, and the start-up
// system check.
#include "kestu.h"

#include "common/settings.h"
#include "platform/platform.h"
#include "widgets/modal.h"

#include <QAbstractButton>
#include <QRegularExpression>
#include <QVersionNumber>

int Kestu::quitTickMs = 1000;

namespace {

// The quit box reads 10 when it opens: the quit timer runs half a tick longer
// than the ten ticks, so the last, "0", shows for half a tick.
constexpr int countdownTicks = 10;

QString countdownText(int seconds)
{
    return QStringLiteral("Are you sure you want to quit KESTU ?\nKESTU will close after ") + QString::number(seconds)
        + QStringLiteral(" seconds.");
}

void stopAndDrop(QTimer *quit, QTimer *countdown)
{
    quit->stop();
    countdown->stop();
    quit->deleteLater();
    countdown->deleteLater();
}

}  // namespace

QString Kestu::quitCountdownText() const
{
    const int remaining = quitTimer ? qMax(0, quitTimer->remainingTime()) : 0;
    return countdownText(remaining / qMax(1, quitTickMs));
}

void Kestu::on_pushButton_3_clicked()
{
    if (kestu::settings::read(QStringLiteral("Close")) == QLatin1String("true")) {
        kestuClose();
        return;
    }
    // One question at a time: a second box would leave the first one's countdown
    // running behind it, so a No in the second would still quit.
    if (quitBoxOpen) {
        if (quitBox) {
            quitBox->raise();
            quitBox->activateWindow();
        }
        return;
    }

    auto *quit = new QTimer;
    auto *countdown = new QTimer;
    quit->setSingleShot(true);
    // Precise, so the last tick ("0") comes before the quit and none is skipped.
    quit->setTimerType(Qt::PreciseTimer);
    countdown->setTimerType(Qt::PreciseTimer);
    quitTimer = quit;
    countdownTimer = countdown;
    quit->start(countdownTicks * quitTickMs + quitTickMs / 2);
    countdown->start(quitTickMs);

    auto *box = new QMessageBox(QMessageBox::Critical, QString(), quitCountdownText(),
                                QMessageBox::Yes | QMessageBox::No, this);
    box->setDefaultButton(QMessageBox::No);
    quitBox = box;
    quitBoxOpen = true;

    bool countdownEnded = false;  // read after the box returns; the timers die before that
    connect(quit, &QTimer::timeout, this, [this, quit, countdown, box, &countdownEnded]() {
        countdownEnded = true;
        stopAndDrop(quit, countdown);
        quitTimer = nullptr;
        countdownTimer = nullptr;
        kestuClose();
        // The quit goes on without the question (its stops run as steps): end it.
        box->done(QMessageBox::NoButton);
    });
    connect(countdown, &QTimer::timeout, this, &Kestu::close_msg_timer);

    const int result = kestu::modal::exec(box);
    quitBoxOpen = false;
    if (quitBox == box)
        quitBox = nullptr;
    box->deleteLater();
    if (countdownEnded)
        return;
    stopAndDrop(quit, countdown);
    quitTimer = nullptr;
    countdownTimer = nullptr;

    QAbstractButton *clicked = box->clickedButton();
    const int answer = clicked ? int(box->standardButton(clicked)) : result;
    if (answer == QMessageBox::No)
        showNormal();
    else if (answer == QMessageBox::Yes)
        kestuClose();
}

void Kestu::close_msg_timer()
{
    if (quitBox && quitTimer)
        quitBox->setText(quitCountdownText());
}

// Closing the window is a quit request; the window itself never closes.
void Kestu::closeEvent(QCloseEvent *e)
{
    on_pushButton_3_clicked();
    e->ignore();
}

void Kestu::is_os_supported()
{
    QString version = kestu::platform::systemVersion();
    if (version.isEmpty() && kestu::platform::isSystemSupported())
        return;  // a system without a minimum version
    // "10.15" must read as 10.15.0, which passes.
    if (!QRegularExpression(QStringLiteral(".*\\..*\\..*")).match(version).hasMatch())
        version += QStringLiteral(".0");
    if (QVersionNumber::fromString(version) >= QVersionNumber(10, 15, 0))
        return;

    QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"),
                    QStringLiteral("KESTU ") + QLatin1String(kestu::programVersion())
                        + QStringLiteral(" is not supported on your OS.\n\n macOS version: ") + version,
                    QMessageBox::Ok);
    kestu::modal::exec(&box);
    stopAllThen([]() { shut(); });
}
