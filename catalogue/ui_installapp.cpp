/*
 * Lays out the installer window in code and fills it from the catalogue file. setupUi first reads
 * the rows into parallel vectors, then creates one line of labels per row, the button and the
 * progress bar, and last calls retranslateUi for the fixed texts. One index ties everything
 * together: entry i of the text vectors and of the label vectors is the same app. The row labels
 * are created without text or icon, so whoever uses the form fills them by that index.
 */
#include "catalogue/ui_installapp.h"

#include "catalogue/installerrules.h"
#include "common/globals.h"
#include "common/jsonfile.h"

#include <QCoreApplication>
#include <QFrame>
#include <QLabel>
#include <QMainWindow>
#include <QMetaObject>
#include <QMovie>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

// Call it once per object: the vectors are appended to and not cleared, so a second call would put
// labels and texts out of step.
void Ui_InstallApp::setupUi(QMainWindow *InstallApp)
{
    if (InstallApp->objectName().isEmpty())
        InstallApp->setObjectName(QStringLiteral("InstallApp"));
    InstallApp->setWindowIcon(QIcon(QStringLiteral(":/icons/images/quorvellinekestu.png")));
    centralwidget = new QWidget(InstallApp);
    centralwidget->setObjectName(QStringLiteral("centralwidget"));

    for (const kestu::installer::Row &row : kestu::installer::rows(kestu::readJsonObjectFile(kestu_apps_json))) {
        fullNames.append(row.fullname);
        names.append(row.name);
        versions.append(row.version);
        aids.append(row.aid);
    }
    // With no rows this is 0, the label loop below makes nothing, and the rest of the window is
    // still built.
    rowCount = fullNames.size();

    mainFrame = new QFrame(centralwidget);
    mainFrame->setObjectName(QStringLiteral("mainFrame"));
    mainFrame->setGeometry(QRect(0, 0, 355, 528));
    mainFrame->setMinimumSize(QSize(355, 0));
    mainFrame->setMaximumSize(QSize(355, 528));

    headerLabel = new QLabel(mainFrame);
    headerLabel->setObjectName(QStringLiteral("headerLabel"));
    headerLabel->setGeometry(QRect(5, 0, 355, 25));

    listFrame = new QFrame(mainFrame);
    listFrame->setObjectName(QStringLiteral("listFrame"));
    listFrame->setGeometry(QRect(25, 30, 300, 155));
    listLayout = new QVBoxLayout(listFrame);
    listLayout->setObjectName(QStringLiteral("listLayout"));
    // Without margins the scroll area takes the frame's full 300 by 155 pixels, whatever geometry
    // it was given.
    listLayout->setContentsMargins(0, 0, 0, 0);
    scrollArea = new QScrollArea(listFrame);
    scrollArea->setObjectName(QStringLiteral("scrollArea"));
    scrollArea->setGeometry(QRect(0, 0, 300, 155));
    scrollArea->setLineWidth(1);
    scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scrollArea->verticalScrollBar()->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical { border: none; background: white; width: 3px; margin: 0px 0px 0px 0px; }"
        "QScrollBar::handle:vertical { background: rgb(110, 110, 110); }"
        "QScrollBar::add-line:vertical { background: rgb(110, 110, 110); }"
        "QScrollBar::sub-line:vertical { background: white; height: 0px; }"));
    listLayout->addWidget(scrollArea);

    // Created without a parent because setWidget below hands it to the scroll area, which then
    // owns it.
    scrollAreaWidgetContents = new QWidget();
    scrollAreaWidgetContents->setObjectName(QStringLiteral("scrollAreaWidgetContents"));
    rowsLayout = new QVBoxLayout(scrollAreaWidgetContents);
    rowsLayout->setObjectName(QStringLiteral("rowsLayout"));
    rowsLayout->setSpacing(1);
    for (int i = 0; i < rowCount; ++i) {
        auto *row = new QFrame(scrollAreaWidgetContents);
        row->setGeometry(QRect(0, 0, 250, 20));
        // A row has no layout of its own to suggest a size, so rowsLayout needs this fixed one.
        // With the spacing of 1, ten rows take 10 * 20 + 9 = 209 pixels, more than the 155
        // visible, and the scroll bar appears.
        row->setFixedSize(250, 20);
        rowsLayout->addWidget(row);
        // The catalogue's names and versions, shown as they are written.
        auto *name = new QLabel(row);
        name->setTextFormat(Qt::PlainText);
        name->setGeometry(QRect(5, 0, 85, 25));
        auto *version = new QLabel(row);
        version->setTextFormat(Qt::PlainText);
        version->setGeometry(QRect(130, 0, 75, 25));
        auto *icon = new QLabel(row);
        icon->setGeometry(QRect(200, 2, 20, 20));
        nameLabels.append(name);
        versionLabels.append(version);
        iconLabels.append(icon);
    }
    // Comes after the loop because the area is not set to resize its widget: the contents take
    // their size from the rows present now.
    scrollArea->setWidget(scrollAreaWidgetContents);

    spinner = new QMovie(QStringLiteral(":icons/images/spinning2.gif"), QByteArray(), InstallApp);
    // Matches the 20 by 20 icon labels. The movie is neither started nor attached to a label here.
    spinner->setScaledSize(QSize(20, 20));

    continueButton = new QPushButton(mainFrame);
    continueButton->setObjectName(QStringLiteral("continueButton"));
    continueButton->setGeometry(QRect(125, 180, 100, 30));
    // Nothing in the form enables the button again; the window's code has to.
    continueButton->setEnabled(false);

    progressBar = new QProgressBar(mainFrame);
    progressBar->setObjectName(QStringLiteral("progressBar"));
    progressBar->setGeometry(QRect(5, 225, 345, 30));
    progressBar->setAlignment(Qt::AlignCenter);
    progressBar->setStyleSheet(QStringLiteral(
        "QProgressBar{border: 1px solid grey;font-weight:bold;color:#424642}QProgressBar::chunk{background:#4cd038}"));
    // A new bar has no value and shows no text; this makes it start at 0%.
    progressBar->setValue(0);

    InstallApp->setCentralWidget(centralwidget);
    retranslateUi(InstallApp);
    // Runs last because it finds the widgets by object name among the window's children.
    QMetaObject::connectSlotsByName(InstallApp);
}

void Ui_InstallApp::retranslateUi(QMainWindow *InstallApp)
{
    InstallApp->setWindowTitle(QCoreApplication::translate("InstallApp", "Install Apps"));
    headerLabel->setText(QCoreApplication::translate("InstallApp", "Following apps will be installed in your KESTU folder"));
    continueButton->setText(QCoreApplication::translate("InstallApp", "Continue"));
}
