#include "appsmanager/ui_apps.h"

#include "common/addresses.h"
#include "common/globals.h"
#include "common/jsonfile.h"
#include "common/registry.h"
#include "widgets/plaintext.h"

#include <QCoreApplication>
#include <QPixmap>
#include <QToolTip>

static void applyButton(QPushButton *b, const kestu::apps::ButtonView &v)
{
    b->setText(v.text);
    b->setEnabled(v.enabled);
    b->setStyleSheet(v.styleSheet);
    b->setToolTip(v.toolTip);
    // Showing a widget styles it at once; a new one needs no call and is styled with its page.
    const bool hidden = b->testAttribute(Qt::WA_WState_ExplicitShowHide) && b->testAttribute(Qt::WA_WState_Hidden);
    if (hidden == v.visible)
        b->setHidden(!v.visible);
}

void Ui_Apps::showCardState(int k, const QString &group)
{
    if (k < 0 || k >= appCount)
        return;
    kestu::apps::CardRefresh all;
    all.view = kestu::apps::cardView(*this, k, group, toolTipName(k));
    showCardRefresh(k, all);
}

QStringList Ui_Apps::toolTipName(int k) const
{
    return kestu::runsWithin(QToolTip::font(), appFullNames.value(k), kestu::toolTipWidth(installButtons.value(k)));
}

void Ui_Apps::showCardRefresh(int k, const kestu::apps::CardRefresh &r)
{
    if (k < 0 || k >= appCount)
        return;
    const kestu::apps::CardView &v = r.view;
    if (r.info)
        infoLabels[k]->setText(v.info);
    if (r.install)
        applyButton(installButtons[k], v.install);
    if (r.update)
        applyButton(updateButtons[k], v.update);
    if (r.setDefault) {
        applyButton(defaultButtons[k], v.setDefault);
        if (v.setDefault.visible)
            defaultButtons[k]->setCursor(Qt::PointingHandCursor);
        else
            defaultButtons[k]->unsetCursor();
    }
    if (r.remove)
        applyButton(removeButtons[k], v.remove);
}

void Ui_Apps::setupUi(QWidget *page, const QString &group)
{
    setupUi(page, group, kestu::registry::read(), kestu::readJsonObjectFile(kestu_apps_json));
}

void Ui_Apps::setupUi(QWidget *page, const QString &group, const QJsonObject &registry, const QJsonObject &catalogue)
{
    if (page->objectName().isEmpty())
        page->setObjectName(QStringLiteral("Apps"));
    page->resize(631, 500);
    page->setStyleSheet(QStringLiteral("background:#F0F0F0"));

    static_cast<kestu::AppsModel &>(*this) =
        kestu::apps::buildModel(registry, catalogue, group, kestu::imageHostBase(), QLatin1String(kestu::programVersion()));

    auto *panel = new QFrame(page);
    panel->setObjectName(QStringLiteral("panel_apps"));
    panel->setGeometry(0, 0, 595, 500);
    panel->setMinimumSize(0, 500);
    panel->setMaximumSize(16777215, 16777215);

    scrollArea = new QScrollArea(panel);
    scrollArea->setObjectName(QStringLiteral("scrollArea"));
    scrollArea->setGeometry(0, 0, 610, 290);
    scrollArea->setFixedSize(610, 290);  // wider than the frame, which clips its scroll bar
    scrollArea->setFrameShape(QFrame::Panel);
    scrollArea->setFrameShadow(QFrame::Sunken);
    scrollArea->setLineWidth(0);
    scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollArea->setWidgetResizable(true);
    scrollArea->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    scrollArea->setStyleSheet(QLatin1String(kestu::apps::style::scrollBar));

    // The contents go into the scroll area before the cards are made: cards made in place take
    // their style once, while moving a styled tree re-styles every widget in it.
    scrollAreaWidgetContents = new QWidget();
    scrollArea->setWidget(scrollAreaWidgetContents);
    scrollAreaWidgetContents->setObjectName(QStringLiteral("scrollAreaWidgetContents"));
    scrollAreaWidgetContents->setGeometry(0, 0, 595, 500);
    QSizePolicy policy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    policy.setHeightForWidth(scrollAreaWidgetContents->sizePolicy().hasHeightForWidth());
    scrollAreaWidgetContents->setSizePolicy(policy);
    scrollAreaWidgetContents->setMinimumSize(595, 500);
    scrollAreaWidgetContents->setMaximumSize(16777215, 16777215);

    formLayout = new QFormLayout(scrollAreaWidgetContents);
    formLayout->setObjectName(QStringLiteral("formLayout"));
    formLayout->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    formLayout->setRowWrapPolicy(QFormLayout::WrapLongRows);
    formLayout->setHorizontalSpacing(0);
    formLayout->setVerticalSpacing(0);
    formLayout->setContentsMargins(0, 0, 0, 0);

    // One scaled picture for every card of the page.
    const QString pictureFile = group == QLatin1String("libraries") ? QStringLiteral(":/icons/images/libraries.png")
                                                                    : QStringLiteral(":/icons/images/loading.png");
    const QPixmap picture =
        QPixmap(pictureFile).scaled(100, 100, Qt::KeepAspectRatio, Qt::FastTransformation);
    const QString titleStyle = QLatin1String(kestu::apps::style::title);
    const QString progressStyle = QLatin1String(kestu::apps::style::progress);

    for (int k = 0; k < appCount; ++k) {
        auto *frame = new QFrame(scrollAreaWidgetContents);
        frame->setFixedSize(595, 200);
        cardFrames.append(frame);

        auto *title = new QLabel(frame);
        title->setGeometry(10, 0, 575, 30);
        title->setFixedHeight(30);
        title->setStyleSheet(titleStyle);
        kestu::showCutName(title, appFullNames[k]);

        auto *image = new QLabel(frame);
        image->setGeometry(10, 45, 100, 100);
        image->setPixmap(picture);
        image->setAlignment(Qt::AlignCenter);
        imageLabels.append(image);

        auto *info = new QLabel(frame);
        info->setGeometry(120, 45, 350, 100);
        info->setTextFormat(Qt::RichText);
        info->setWordWrap(true);
        info->setStyleSheet(QStringLiteral("color:#000005"));
        infoLabels.append(info);

        auto *install = new QPushButton(frame);
        install->setGeometry(480, 40, 100, 30);
        install->setCursor(Qt::PointingHandCursor);
        installButtons.append(install);

        auto *update = new QPushButton(frame);
        update->setGeometry(480, 80, 100, 30);
        update->setCursor(Qt::PointingHandCursor);
        updateButtons.append(update);

        auto *setDefault = new QPushButton(info);
        setDefault->setGeometry(240, 0, 100, 25);
        defaultButtons.append(setDefault);

        auto *remove = new QPushButton(frame);
        remove->setGeometry(480, 120, 100, 30);
        remove->setCursor(Qt::PointingHandCursor);
        removeButtons.append(remove);

        showCardState(k, group);

        auto *bar = new QProgressBar(frame);
        bar->setGeometry(10, 160, 570, 25);
        bar->setValue(0);
        bar->setAlignment(Qt::AlignCenter);
        bar->setHidden(true);
        bar->setStyleSheet(progressStyle);
        progressBars.append(bar);

        auto *line = new QFrame(frame);
        line->setGeometry(10, 195, 575, 2);
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        line->setMinimumSize(0, 2);
        line->setMaximumSize(575, 2);

        formLayout->setWidget(k, QFormLayout::LabelRole, frame);
    }

    retranslateUi(page);
}

void Ui_Apps::retranslateUi(QWidget *page)
{
    page->setWindowTitle(QCoreApplication::translate("Apps", "Kestu Application Manager"));
}
