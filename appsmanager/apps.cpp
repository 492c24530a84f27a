#include "appsmanager/apps.h"

#include "appsmanager/appsmanager.h"
#include "appsmanager/ui_apps.h"
#include "common/timing.h"

QString DefaultPhp;

Apps::Apps(QString group, QString highlight, QWidget *parent)
    : QWidget(parent), ui(new Ui_Apps), group(group), highlight(highlight)
{
    ui->setupUi(this, group);

    // One timer blinks every card of the highlighted app; the last one scrolled to stays in view.
    for (int j = 0; j < ui->appCount; ++j) {
        if (ui->appFullNames[j] != highlight)
            continue;
        ui->formLayout->activate();
        ui->scrollAreaWidgetContents->adjustSize();
        ui->scrollArea->ensureWidgetVisible(ui->cardFrames[j], 50, 50);
        if (!blinkTimer) {
            blinkTimer = new QTimer(this);
            connect(blinkTimer, &QTimer::timeout, this, &Apps::blink);
            blinkTimer->start(kestu::timing::blinkTickMs);
        }
    }

    for (int i = 0; i < ui->appCount; ++i) {
        // Values are read from the form at the click: later steps may change the card count.
        connect(ui->installButtons[i], &QPushButton::clicked, this, [this, i]() {
            download(ui->appNames.value(i), i, ui->appCount, ui->appAids.value(i), QStringLiteral("install"));
        });
        connect(ui->removeButtons[i], &QPushButton::clicked, this,
                [this, i]() { removeFile(ui->appNames.value(i), i, ui->appCount); });
        connect(ui->updateButtons[i], &QPushButton::clicked, this, [this, i]() {
            download(ui->appNames.value(i), i, ui->appCount, ui->appAids.value(i), QStringLiteral("update"));
        });
        connect(ui->defaultButtons[i], &QPushButton::clicked, this, [this, i]() {
            setDefaultphp(ui->appNames.value(i), ui->appFullNames.value(i), i, ui->appCount);
        });
    }

    DefaultPhp = ui->defaultPhpAid;
}

Apps::~Apps()
{
    // Whatever still runs for this page stops at its next entry; wait until it has returned.
    if (const auto flag = busyFlag())
        flag->store(false);
    for (const QPointer<QFutureWatcherBase> &w : tasks)
        if (w)
            w->waitForFinished();
    delete ui;
}

std::shared_ptr<std::atomic_bool> Apps::busyFlag() const { return appsmanager::isDownloading.value(group); }

void Apps::trackTask(QFutureWatcherBase *watcher)
{
    if (!watcher || tasks.contains(watcher))
        return;
    tasks.append(watcher);
    connect(watcher, &QFutureWatcherBase::finished, this, &Apps::taskFinished);
}

bool Apps::tasksRunning() const
{
    for (const QPointer<QFutureWatcherBase> &w : tasks)
        if (w && !w->isFinished())
            return true;
    return false;
}

void Apps::taskFinished()
{
    if (!tasksRunning())
        emit tasksReturned();
}

void Apps::enable()
{
    for (int i = 0; i < cardCount && i < ui->appCount; ++i) {
        ui->progressBars[i]->hide();
        ui->progressBars[i]->setValue(0);
        ui->cardFrames[i]->setEnabled(true);
    }
    const auto flag = busyFlag();
    if (flag && flag->load())
        flag->store(false);
}

void Apps::blink()
{
    if (blinkCount > 2) {
        blinkTimer->stop();
        return;
    }
    if (blinking)  // a tick during a blink waits for the next one
        return;
    blinking = true;
    blinkStep(0);
}

// One blink in three steps, each a single-shot timer that dies with the page.
void Apps::blinkStep(int step)
{
    for (int j = 0; j < ui->appCount; ++j) {
        if (ui->appFullNames[j] != highlight)
            continue;
        QFrame *frame = ui->cardFrames[j];
        if (step == 0) {
            frame->setObjectName(QStringLiteral("appsframe"));
            frame->setStyleSheet(QLatin1String(apps::style::blinkOn));
            ui->progressBars[j]->setGeometry(15, 160, 565, 25);
        } else if (step == 1) {
            frame->setStyleSheet(QLatin1String(apps::style::blinkOff));
        }
    }
    if (step == 2) {
        ++blinkCount;
        blinking = false;
        return;
    }
    QPointer<Apps> self(this);
    QTimer::singleShot(kestu::timing::blinkStepMs, this, [self, step]() {
        if (self)
            self->blinkStep(step + 1);
    });
}
