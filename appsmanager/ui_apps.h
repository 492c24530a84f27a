#pragma once
// Form record of one apps page: the cards of a group, their lists and maps (AppsModel)
// and the widgets of every card, indexed by card.
#include "appsmanager/appsmodel.h"
#include "appsmanager/cardrefresh.h"

#include <QFormLayout>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVector>
#include <QWidget>

class Ui_Apps : public kestu::AppsModel
{
public:
    QFormLayout *formLayout = nullptr;
    QWidget *scrollAreaWidgetContents = nullptr;
    QScrollArea *scrollArea = nullptr;
    QVector<QLabel *> infoLabels;
    QVector<QPushButton *> installButtons;
    QVector<QPushButton *> updateButtons;
    QVector<QPushButton *> defaultButtons;
    QVector<QPushButton *> removeButtons;
    QVector<QProgressBar *> progressBars;
    QVector<QFrame *> cardFrames;
    QVector<QLabel *> imageLabels;

    // Reads the registry and the catalogue and builds the page's cards for group.
    void setupUi(QWidget *page, const QString &group);
    // Builds the cards from data already read.
    void setupUi(QWidget *page, const QString &group, const QJsonObject &registry, const QJsonObject &catalogue);
    void retranslateUi(QWidget *page);

    // Gives card k's label and buttons the texts, styles and state its facts call for.
    void showCardState(int k, const QString &group);
    // Gives card k the parts a job's refresh changes.
    void showCardRefresh(int k, const kestu::apps::CardRefresh &refresh);
    // Card k's full name in the lines its buttons' rich-text tool tip needs to stay on the screen.
    QStringList toolTipName(int k) const;
};

namespace Ui {
class Apps : public Ui_Apps {};
}
