#include "appsmanager/apps.h"

#include "appsmanager/ui_apps.h"
#include "common/download.h"
#include "common/timing.h"

#include <QBuffer>
#include <QScrollBar>
#include <QGuiApplication>
#include <QImageReader>
#include <QScreen>

// A card's picture is small; anything bigger is not one.
static constexpr qint64 kImageMaxBytes = 1024 * 1024;
static constexpr int kImageMaxSide = 2048;

Apps::Apps(QString group, QString highlight, QWidget *parent)
    : QWidget(parent), ui(new Ui_Apps), group(group), highlight(highlight)
{
    ui->setupUi(this, group);

    // One timer blinks every card of the highlighted app; the last one scrolled to stays in view.
    int scrollTo = -1;
    for (int j = 0; j < ui->appCount; ++j) {
        if (ui->appFullNames[j] != highlight)
            continue;
        scrollTo = j;
        if (!blinkTimer) {
            blinkTimer = new QTimer(this);
            connect(blinkTimer, &QTimer::timeout, this, &Apps::blink);
            blinkTimer->start(kestu::timing::blinkTickMs);
        }
    }
    if (scrollTo >= 0) {
        // The cards get their places once the page is laid out, which changes the scroll range;
        // queued, so the layout has placed them when the card is brought into view.
        auto show = [this, scrollTo]() { ui->scrollArea->ensureWidgetVisible(ui->cardFrames[scrollTo], 50, 50); };
        show();
        scrollFollow =
            connect(ui->scrollArea->verticalScrollBar(), &QScrollBar::rangeChanged, this, show, Qt::QueuedConnection);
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

    if (group != QLatin1String("libraries"))
        downloadImages();
    DefaultPhp = ui->defaultPhpAid;
}

Apps::~Apps()
{
    // Wait until the pool tasks this page started have returned.
    delete imageDownload;  // ends without a signal
    imageDownload = nullptr;
    if (const auto flag = busyFlag())
        flag->store(false);
    for (const QPointer<QFutureWatcherBase> &w : tasks)
        if (w)
            w->waitForFinished();
    delete ui;
}

void Apps::setStopping()
{
    stopping = true;
    if (job)
        job->cancel();
    if (removal)
        removal->cancel();
}

std::shared_ptr<std::atomic_bool> Apps::busyFlag() const { return kestu::apps::busyFlags().value(group); }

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
        disconnect(scrollFollow);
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
            frame->setStyleSheet(QLatin1String(kestu::apps::style::blinkOn));
            ui->progressBars[j]->setGeometry(15, 160, 565, 25);
        } else if (step == 1) {
            frame->setStyleSheet(QLatin1String(kestu::apps::style::blinkOff));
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

// ---- app images: one download at a time, in card order ----

void Apps::downloadImages()
{
    if (stopping || ui->imageUrls.isEmpty())
        return;
    const QUrl url = ui->imageUrls.takeFirst();
    kestu::Download::Options options;
    options.maxBytes = kImageMaxBytes;
    imageDownload = kestu::download({url, QString(), options}, this, &Apps::onImageReply);
}

static QPixmap decodePicture(const QByteArray &data)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > kImageMaxSide || size.height() > kImageMaxSide)
        return QPixmap();
    return QPixmap::fromImage(reader.read());
}

void Apps::onImageReply(const kestu::DownloadResult &reply)
{
    imageDownload = nullptr;
    const qreal ratio = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->devicePixelRatio() : 1.0;
    QPixmap pixmap;
    int side = 0;
    if (!reply.ok) {
        pixmap = QPixmap(QStringLiteral(":/icons/images/error_log.png"));
        side = int(ratio * 25);
    } else {
        pixmap = decodePicture(reply.body);
        side = int(ratio * 100);
    }
    if (QLabel *label = ui->imageLabels.value(imageIndex)) {
        if (pixmap.isNull()) {
            label->setPixmap(QPixmap());
        } else {
            QPixmap scaled = pixmap.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            scaled.setDevicePixelRatio(ratio);
            label->setPixmap(scaled);
        }
    }
    ++imageIndex;
    downloadImages();
}

#include "moc_apps.cpp"
