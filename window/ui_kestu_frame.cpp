#include "ui_kestu.h"

#include <QIcon>

// Fixed frame: top panel, middle panel with the pages, bottom panel with the log pane.
void Ui_Kestu::setupUi(QMainWindow *Kestu)
{
    if (Kestu->objectName().isEmpty())
        Kestu->setObjectName(QStringLiteral("Kestu"));

    centralWidget = new QWidget(Kestu);
    centralWidget->setObjectName(QStringLiteral("centralWidget"));
    centralWidget->setStyleSheet(QStringLiteral("QMainWindow{background-color: rgb(254, 255, 247);}"));

    panel_Top = new QFrame(centralWidget);
    panel_Top->setObjectName(QStringLiteral("panel_Top"));
    panel_Top->setGeometry(0, 0, 315, 130);
    panel_Top->setStyleSheet(QStringLiteral("background-color:rgb(35, 35, 35);\nborder:none;\n"));
    panel_Top->setFrameShape(QFrame::StyledPanel);
    panel_Top->setFrameShadow(QFrame::Raised);

    panel_Kestu = new QFrame(centralWidget);
    panel_Kestu->setObjectName(QStringLiteral("panel_Kestu"));
    panel_Kestu->setGeometry(0, 130, 315, 250);

    scrollArea_3 = new QScrollArea(panel_Kestu);
    scrollArea_3->setObjectName(QStringLiteral("scrollArea_3"));
    scrollArea_3->setGeometry(3, 0, 309, 250);
    scrollArea_3->setWidgetResizable(true);
    scrollAreaWidgetContents_3 = new QWidget();
    scrollAreaWidgetContents_3->setObjectName(QStringLiteral("scrollAreaWidgetContents_3"));
    scrollAreaWidgetContents_3->setGeometry(0, 0, 309, 250);
    scrollArea_3->setWidget(scrollAreaWidgetContents_3);

    scrollArea = new QScrollArea(panel_Kestu);
    scrollArea->setObjectName(QStringLiteral("scrollArea"));
    scrollArea->setGeometry(3, 0, 309, 250);
    scrollArea->setWidgetResizable(true);
    scrollAreaWidgetContents = new QWidget();
    scrollAreaWidgetContents->setObjectName(QStringLiteral("scrollAreaWidgetContents"));
    scrollAreaWidgetContents->setGeometry(0, 0, 309, 300);
    scrollArea->setWidget(scrollAreaWidgetContents);

    app_loading = new QFrame(panel_Kestu);
    app_loading->setObjectName(QStringLiteral("app_loading"));
    app_loading->setGeometry(3, 0, 259, 250);
    loadingLabel = new QLabel(app_loading);
    loadingLabel->setGeometry(105, 70, 80, 80);

    panel_Bottom = new QFrame(centralWidget);
    panel_Bottom->setObjectName(QStringLiteral("panel_Bottom"));
    panel_Bottom->setGeometry(0, 380, 315, 120);

    pushButton_7 = new QPushButton(panel_Bottom);
    pushButton_7->setObjectName(QStringLiteral("pushButton_7"));
    pushButton_7->setGeometry(0, 94, 70, 20);
    pushButton_7->setFlat(true);

    textEdit = new QTextEdit(panel_Bottom);
    textEdit->setObjectName(QStringLiteral("textEdit"));
    textEdit->setGeometry(3, 3, 309, 85);
    textEdit->setFocusPolicy(Qt::NoFocus);

    pushButton_36 = new QPushButton(panel_Bottom);
    pushButton_36->setObjectName(QStringLiteral("pushButton_36"));
    pushButton_36->setGeometry(266, 94, 40, 23);
    pushButton_36->setFlat(true);
    pushButton_36->hide();

    pushButton_4 = new QPushButton(panel_Bottom);
    pushButton_4->setObjectName(QStringLiteral("pushButton_4"));
    pushButton_4->setGeometry(195, 94, 120, 20);
    pushButton_4->setFlat(true);
    pushButton_4->hide();

    Kestu->setCentralWidget(centralWidget);

    loadApps();
    retranslateUi(Kestu);
}

void Ui_Kestu::retranslateUi(QMainWindow *Kestu)
{
    Kestu->setWindowTitle(QStringLiteral("KESTU"));
}

static QPushButton *topButton(QWidget *parent, const char *name, QRect geometry, const char *icon, QSize iconSize,
                              const char *tooltip)
{
    auto *b = new QPushButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setGeometry(geometry);
    b->setIcon(QIcon(QLatin1String(icon)));
    b->setIconSize(iconSize);
    if (tooltip)
        b->setToolTip(QLatin1String(tooltip));
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

void Ui_Kestu::createPanelTop()
{
    pushButton_18 = topButton(panel_Top, "pushButton_18", {15, 90, 35, 35}, ":/icons/images/grid.png", {33, 33}, "Option");
    pushButton_33 = topButton(panel_Top, "pushButton_33", {115, 90, 35, 35}, ":/icons/images/Home.png", {33, 33}, "Home");
    pushButton_34 = topButton(panel_Top, "pushButton_34", {165, 90, 35, 35}, ":/icons/images/admin.png", {35, 35}, "Admin");
    pushButton_3 = topButton(panel_Top, "pushButton_3", {265, 0, 30, 30}, ":/icons/images/close.png", {25, 25}, nullptr);
    pushButton_32 = topButton(panel_Top, "pushButton_32", {65, 90, 35, 35}, ":/icons/images/web.png", {29, 29}, "Localhost");
    label_6 = new QLabel(panel_Top);
    label_6->setObjectName(QStringLiteral("label_6"));
    label_6->setGeometry(80, 60, 180, 20);
    pushButton = topButton(panel_Top, "pushButton", {10, 20, 60, 60}, ":/icons/images/quorvellinekestu.png", {60, 60}, nullptr);
    pushButton_28 = topButton(panel_Top, "pushButton_28", {205, 0, 30, 30}, ":/icons/images/max.png", {14, 14}, nullptr);
    pushButton_28->setCursor(Qt::ArrowCursor);
    pushButton_69 = topButton(panel_Top, "pushButton_69", {215, 90, 35, 35}, ":/icons/images/root.png", {35, 35}, "Root Directory");
    pushButton_70 = topButton(panel_Top, "pushButton_70", {265, 90, 35, 35}, ":/icons/images/Apps.png", {35, 35}, "Install Apps");
    label_5 = new QLabel(panel_Top);
    label_5->setObjectName(QStringLiteral("label_5"));
    label_5->setGeometry(80, 10, 130, 51);
    pushButton_2 = topButton(panel_Top, "pushButton_2", {235, 0, 30, 30}, ":/icons/images/minimize.png", {25, 19}, nullptr);
    min_to_tray = topButton(panel_Top, "min_to_tray", {235, 0, 30, 30}, ":/icons/images/min_tray.png", {17, 17}, nullptr);
}

void Ui_Kestu::createScrollArea() {}
void Ui_Kestu::createScrollArea3() {}
void Ui_Kestu::createVersionScrollAreas() {}
