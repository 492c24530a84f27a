#include "ui_kestu.h"

#include "common/addresses.h"

#include <QCoreApplication>
#include <QIcon>
#include <QSizePolicy>

// Fixed frame: top panel, middle panel with the pages, bottom panel with the log pane.

namespace {

// The 3-pixel grey scroll bar used on the dark panels. barBorder is the bar's own
// border rule ("border: none" or the bottom panel's "border: 0px solid #999999").
QString thinScrollBarStyle(const char *barBorder)
{
    // %1 receives a whole declaration without its semicolon, which the template adds: "border:
    // none" becomes "border: none;". The stops of each gradient carry one colour, so the handle is
    // drawn as flat grey.
    return QStringLiteral("QScrollBar:vertical {\n"
                          "        %1;\n"
                          "        background:white;\n"
                          "        width:3px;\n"
                          "        margin: 0px 0px 0px 0px;\n"
                          "    }\n"
                          "    QScrollBar::handle:vertical {\n"
                          "        background: qlineargradient(x1:0, y1:0, x2:1, y2:0,\n"
                          "        stop: 0  rgb(110, 110, 110), stop: 0.5 rgb(110, 110, 110),  stop:1 rgb(110, 110, 110));\n"
                          "        min-height: 0px;\n"
                          "    }\n"
                          "    QScrollBar::add-line:vertical {\n"
                          "        background: qlineargradient(x1:0, y1:0, x2:1, y2:0,\n"
                          "        stop: 0  rgb(110, 110, 110), stop: 0.5 rgb(110, 110, 110),  stop:1 rgb(110, 110, 110));\n"
                          "        height: px;\n"
                          "        subcontrol-position: bottom;\n"
                          "        subcontrol-origin: margin;\n"
                          "    }\n"
                          "    QScrollBar::sub-line:vertical {\n"
                          "        background: qlineargradient(x1:0, y1:0, x2:1, y2:0,\n"
                          "        stop: 0  rgb(255, 255, 255), stop: 0.5 rgb(255, 255, 255),  stop:1 rgb(255, 255, 255));\n"
                          "        height: 0px;\n"
                          "        subcontrol-position: top;\n"
                          "        subcontrol-origin: margin;\n"
                          "    }")
        .arg(QLatin1String(barBorder));
}

const char toolTipRule[] = "QToolTip { color: #fff; background-color: #000; border: none; border-radius:5px;}";

// arg() puts the name in both places where %1 stands, so the hover rule meets the same button as
// the base rule. The name has to equal the button's object name, or neither rule applies.
QString footerButtonStyle(const QString &name, bool withToolTip)
{
    QString s = QStringLiteral("QPushButton#%1{\n"
                               "    color: white;\n"
                               "    border-radius: 5px;\n"
                               "    font-family: \"Times New Roman\";\n"
                               "    text-decoration: none;\n"
                               "    background-color: rgba(0,0,0,0);\n"
                               "}\n"
                               "QPushButton#%1:hover{\n"
                               "    font-weight: bold;\n"
                               "}\n")
                    .arg(name);
    if (withToolTip)
        s += QLatin1String(toolTipRule);
    return s;
}

QString topIconStyle(const QString &name)
{
    return QStringLiteral("QPushButton#%1{\n"
                          "    background-color: rgba(0, 0, 0, 0);\n"
                          "}\n"
                          "QPushButton#%1:Hover{\n"
                          "    border-radius: 2px;\n"
                          "    background-color: rgb(153, 153, 153);\n"
                          "}\n"
                          "QToolTip { color: #fff; background-color: #000; border: none; }")
        .arg(name);
}

// Differs from topIconStyle in the hover colour, whose alpha of 153 out of 255 (60 percent) lets
// the panel show through, and in having no tooltip rule.
QString windowButtonStyle(const QString &name)
{
    return QStringLiteral("QPushButton#%1{\n"
                          "    background-color: rgba(0, 0, 0, 0);\n"
                          "}\n"
                          "QPushButton#%1:Hover{\n"
                          "    background-color: rgba(153, 153, 153, 153);\n"
                          "}")
        .arg(name);
}

QIcon resourceIcon(const char *path)
{
    QIcon icon;
    icon.addFile(QLatin1String(path), QSize(), QIcon::Normal, QIcon::Off);
    return icon;
}

// Ui_Kestu is no QObject with a tr() of its own, so the "Kestu" context is named here. Without a
// matching translation the source text comes back.
QString tr(const char *text) { return QCoreApplication::translate("Kestu", text); }

// Takes the pointer by reference, so the member itself becomes null and not a copy. Deleting null
// does nothing, so a widget not built yet, or already cleared, needs no test.
template <class T>
void deleteAndNull(T *&widget)
{
    delete widget;
    widget = nullptr;
}

// Icon and Window choose one of the two shared sheets; Own leaves the button without a sheet, for
// the caller to set afterwards.
enum class TopStyle { Icon, Window, Own };

// A flat, text-less top-panel button; the caller adds what differs.
QPushButton *topButton(QWidget *parent, const char *name, const QRect &geometry, const char *icon,
                       const QSize &iconSize, TopStyle style)
{
    auto *b = new QPushButton(parent);
    const QString objectName = QLatin1String(name);
    b->setObjectName(objectName);
    b->setGeometry(geometry);
    b->setCursor(Qt::PointingHandCursor);
    if (style == TopStyle::Icon)
        b->setStyleSheet(topIconStyle(objectName));
    else if (style == TopStyle::Window)
        b->setStyleSheet(windowButtonStyle(objectName));
    b->setIcon(resourceIcon(icon));
    b->setIconSize(iconSize);
    b->setFlat(true);
    b->show();  // the panel may already be on screen (rebuild)
    return b;
}

// Makes a text button for the bottom panel. Unlike topButton it does not call show(), because
// setupUi builds the footer together with its panel; the texts follow in retranslateUi.
QPushButton *footerButton(QWidget *parent, const char *name, const QRect &geometry, bool withToolTip)
{
    auto *b = new QPushButton(parent);
    const QString objectName = QLatin1String(name);
    b->setObjectName(objectName);
    b->setGeometry(geometry);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(footerButtonStyle(objectName, withToolTip));
    b->setFlat(true);
    return b;
}

}  // namespace

// The order matters: the frame and its pages must exist before loadApps, whose builders use
// panel_Top, panel_Kestu and the contents widgets as parents.
void Ui_Kestu::setupUi(QMainWindow *Kestu)
{
    if (Kestu->objectName().isEmpty())
        Kestu->setObjectName(QStringLiteral("Kestu"));
    Kestu->setEnabled(true);
    Kestu->setCursor(Qt::ArrowCursor);
    Kestu->setAcceptDrops(false);

    // No layout manages the panels: they sit at absolute positions inside centralWidget, covering
    // 315 by 500 pixels (130 + 250 + 120 high), and do not follow a resize of the window.
    centralWidget = new QWidget(Kestu);
    centralWidget->setObjectName(QStringLiteral("centralWidget"));
    centralWidget->setStyleSheet(QStringLiteral("QMainWindow{background-color: rgb(254, 255, 247);}"));

    panel_Top = new QFrame(centralWidget);
    panel_Top->setObjectName(QStringLiteral("panel_Top"));
    panel_Top->setGeometry(0, 0, 315, 130);
    // These declarations have no selector, so they also reach the widgets inside the panel unless
    // those set a background of their own, as the buttons do.
    panel_Top->setStyleSheet(QStringLiteral("background-color:rgb(35, 35, 35);\nborder:none;\n"));
    panel_Top->setFrameShape(QFrame::StyledPanel);
    panel_Top->setFrameShadow(QFrame::Raised);

    panel_Kestu = new QFrame(centralWidget);
    panel_Kestu->setObjectName(QStringLiteral("panel_Kestu"));
    panel_Kestu->setGeometry(0, 130, 315, 250);
    panel_Kestu->setMinimumSize(0, 250);
    panel_Kestu->setMaximumSize(16777215, 16777215);
    // The #panel_Kestu selector keeps the dark background off the pages inside, while the scroll
    // bar rules after it have no such limit and reach the scroll areas in this panel.
    panel_Kestu->setStyleSheet(QStringLiteral("QFrame#panel_Kestu{background-color:rgb(35, 35, 31);border:none;}\n")
                               + thinScrollBarStyle("border: none"));

    // Option page.
    scrollArea_3 = new QScrollArea(panel_Kestu);
    scrollArea_3->setObjectName(QStringLiteral("scrollArea_3"));
    // A page leaves 3 pixels of panel on each side (3 + 309 + 3 = 315). The apps list and the
    // version pages use the same rectangle, so the pages lie over each other and are switched by
    // showing and hiding them.
    scrollArea_3->setGeometry(3, 0, 309, 250);
    scrollArea_3->setMinimumSize(309, 250);
    scrollArea_3->setMaximumSize(309, 250);
    scrollArea_3->setStyleSheet(thinScrollBarStyle("border: none"));
    scrollArea_3->setFrameShape(QFrame::Panel);
    scrollArea_3->setFrameShadow(QFrame::Sunken);
    scrollArea_3->setLineWidth(0);
    scrollArea_3->setMidLineWidth(0);
    scrollArea_3->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The scroll area now resizes its contents to the viewport, or to their minimum if that is
    // larger, so the geometry given to the contents below is only a starting value.
    scrollArea_3->setWidgetResizable(true);
    // Created without a parent; setWidget below hands it to the scroll area, which then owns it.
    scrollAreaWidgetContents_3 = new QWidget();
    scrollAreaWidgetContents_3->setObjectName(QStringLiteral("scrollAreaWidgetContents_3"));
    scrollAreaWidgetContents_3->setGeometry(0, 0, 309, 250);
    scrollAreaWidgetContents_3->setStyleSheet(QStringLiteral("background-color: rgb(230, 230, 230);\nborder:none;"));
    scrollArea_3->setWidget(scrollAreaWidgetContents_3);

    // Apps list page.
    scrollArea = new QScrollArea(panel_Kestu);
    scrollArea->setObjectName(QStringLiteral("scrollArea"));
    scrollArea->setGeometry(3, 0, 309, 250);
    scrollArea->setMinimumSize(309, 250);
    scrollArea->setMaximumSize(309, 250);
    scrollArea->setStyleSheet(QString());
    scrollArea->setFrameShape(QFrame::Panel);
    scrollArea->setFrameShadow(QFrame::Sunken);
    scrollArea->setLineWidth(0);
    scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollArea->setWidgetResizable(true);
    scrollArea->setAlignment(Qt::AlignLeading | Qt::AlignLeft | Qt::AlignTop);
    scrollAreaWidgetContents = new QWidget();
    scrollAreaWidgetContents->setObjectName(QStringLiteral("scrollAreaWidgetContents"));
    scrollAreaWidgetContents->setGeometry(0, 0, 309, 300);
    QSizePolicy contentsPolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    contentsPolicy.setHorizontalStretch(0);
    contentsPolicy.setVerticalStretch(0);
    // A newly made size policy has no height-for-width flag, so the widget's present one is
    // carried over before the policy is replaced.
    contentsPolicy.setHeightForWidth(scrollAreaWidgetContents->sizePolicy().hasHeightForWidth());
    scrollAreaWidgetContents->setSizePolicy(contentsPolicy);
    scrollAreaWidgetContents->setMinimumSize(309, 250);
    scrollAreaWidgetContents->setMaximumSize(1600, 1600);
    scrollAreaWidgetContents->setStyleSheet(QStringLiteral("background-color: rgb(255, 255, 255);"));
    scrollArea->setWidget(scrollAreaWidgetContents);

    // Busy overlay over the pages.
    app_loading = new QFrame(panel_Kestu);
    // Made after both permanent pages, so it is stacked above them as a later sibling. It spans
    // 259 of their 309 pixels and leaves the right 50 uncovered; the background alpha of 100 out
    // of 255 lets the page show through.
    app_loading->setObjectName(QStringLiteral("app_loading"));
    app_loading->setGeometry(3, 0, 259, 250);
    app_loading->setMinimumSize(259, 250);
    app_loading->setMaximumSize(259, 250);
    app_loading->setStyleSheet(
        QStringLiteral("QFrame#app_loading{background-color: rgba(255, 255, 255, 100); border:none;}"));
    app_loading->setFrameShape(QFrame::StyledPanel);
    app_loading->setFrameShadow(QFrame::Raised);
    loadingLabel = new QLabel(app_loading);
    loadingLabel->setGeometry(105, 70, 80, 80);
    loadingLabel->setStyleSheet(
        QStringLiteral("background-color: rgba(255, 255, 255,0);\ncolor:rgb(31, 97, 141);\nfont:12px\n"));
    loadingLabel->setScaledContents(true);

    // Bottom panel: log pane and footer.
    panel_Bottom = new QFrame(centralWidget);
    panel_Bottom->setObjectName(QStringLiteral("panel_Bottom"));
    panel_Bottom->setGeometry(0, 380, 315, 120);
    // The QTextEdit rule gives the log pane its white background from here; the pane's own sheet
    // adds only the text colour and square corners.
    panel_Bottom->setStyleSheet(QStringLiteral("QFrame#panel_Bottom{background-color:rgb(35, 35, 35); border:none;}\n"
                                               "QTextEdit{background-color:white; border:none;}\n")
                                + thinScrollBarStyle("border: 0px solid #999999"));
    panel_Bottom->setFrameShape(QFrame::StyledPanel);
    panel_Bottom->setFrameShadow(QFrame::Raised);

    pushButton_7 = footerButton(panel_Bottom, "pushButton_7", QRect(0, 94, 70, 20), true);
    pushButton_7->setToolTip(kestu::productSiteBase() + QStringLiteral("/support"));

    // The pane is not made read-only here, which matters to appendLogLine: it asks isReadOnly() to
    // choose its test for following the end, the scroll bar position when read-only and the text
    // cursor otherwise.
    textEdit = new QTextEdit(panel_Bottom);
    textEdit->setObjectName(QStringLiteral("textEdit"));
    textEdit->setGeometry(3, 3, 309, 85);
    textEdit->setStyleSheet(QStringLiteral("border-radius:0px;color:#010101"));
    textEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    textEdit->setFocusPolicy(Qt::NoFocus);

    // This rectangle (x 266 to 306) lies within that of pushButton_4 (x 195 to 315), so the two
    // share one corner of the footer. Both start hidden.
    pushButton_36 = footerButton(panel_Bottom, "pushButton_36", QRect(266, 94, 40, 23), false);
    pushButton_36->hide();

    pushButton_4 = footerButton(panel_Bottom, "pushButton_4", QRect(195, 94, 120, 20), false);
    pushButton_4->hide();

    Kestu->setCentralWidget(centralWidget);

    // Runs before retranslateUi, because it creates the Option-page buttons whose texts are set
    // there.
    loadApps();
    retranslateUi(Kestu);
}

// Sets the window title, the footer texts and six Option-page texts. The top panel's texts come
// from createPanelTop, and those of installAppsButton and the change-version buttons from
// createScrollArea3, so calling this alone leaves them unchanged.
void Ui_Kestu::retranslateUi(QMainWindow *Kestu)
{
    Kestu->setWindowTitle(tr("Quorvelline KESTU"));
    // The Option-page buttons exist only once their builder has run.
    const struct {
        QPushButton *button;
        const char *text;
    } optionTexts[] = {
        {settingsButton, "Settings"}, {sandboxButton, "WordPress Sandbox"}, {docsButton, "Docs/Tutorials"},
        {aboutButton, "About"},       {creditsButton, "Credits"},           {testimonialButton, "Write Testimonial"},
    };
    for (const auto &t : optionTexts)
        if (t.button)
            t.button->setText(tr(t.text));
    pushButton_7->setText(tr("Support"));
    pushButton_36->setText(QString());
    pushButton_4->setText(tr("Update Available"));
}

// Fills panel_Top and overwrites the member pointers without looking at them. On a rebuild
// clearPanelTop has to run first, or the earlier widgets would stay on the panel with no member
// pointing to them. Signal connections end with the deleted buttons and have to be made again
// after a rebuild.
void Ui_Kestu::createPanelTop()
{
    // The six icon buttons stand in a row at y 90, 50 pixels apart: x 15, 65, 115, 165, 215 and
    // 265, each 35 wide. They are not created in that order.
    pushButton_18 = topButton(panel_Top, "pushButton_18", QRect(15, 90, 35, 35), ":/icons/images/grid.png",
                              QSize(33, 33), TopStyle::Icon);
    pushButton_33 = topButton(panel_Top, "pushButton_33", QRect(115, 90, 35, 35), ":/icons/images/Home.png",
                              QSize(33, 33), TopStyle::Icon);
    pushButton_34 = topButton(panel_Top, "pushButton_34", QRect(165, 90, 35, 35), ":/icons/images/admin.png",
                              QSize(35, 35), TopStyle::Icon);
    pushButton_3 = topButton(panel_Top, "pushButton_3", QRect(265, 0, 30, 30), ":/icons/images/close.png",
                             QSize(25, 25), TopStyle::Own);
    pushButton_3->setStyleSheet(QStringLiteral("QPushButton#pushButton_3 {\n\tbackground-color: rgba(0, 0, 0, 0);\n}\n\n"
                                               "QPushButton#pushButton_3:Hover{\n    background-color: rgb( 199, 0, 57);\n}"));
    pushButton_32 = topButton(panel_Top, "pushButton_32", QRect(65, 90, 35, 35), ":/icons/images/web.png",
                              QSize(29, 29), TopStyle::Icon);

    label_6 = new QLabel(panel_Top);
    label_6->setObjectName(QStringLiteral("label_6"));
    label_6->setGeometry(80, 60, 180, 20);
    label_6->setStyleSheet(QStringLiteral("color:white;\nbackground-color: rgba(0, 0, 0, 0);"));
    label_6->setScaledContents(false);
    label_6->show();

    pushButton = topButton(panel_Top, "pushButton", QRect(10, 20, 60, 60), ":/icons/images/quorvellinekestu.png",
                           QSize(60, 60), TopStyle::Own);
    pushButton->setStyleSheet(QStringLiteral("background-color: rgba(0, 0, 0,0);"));
    pushButton->setDefault(false);

    pushButton_28 = topButton(panel_Top, "pushButton_28", QRect(205, 0, 30, 30), ":/icons/images/max.png",
                              QSize(14, 14), TopStyle::Window);
    pushButton_28->setCursor(Qt::ArrowCursor);
    pushButton_69 = topButton(panel_Top, "pushButton_69", QRect(215, 90, 35, 35), ":/icons/images/root.png",
                              QSize(35, 35), TopStyle::Icon);
    pushButton_70 = topButton(panel_Top, "pushButton_70", QRect(265, 90, 35, 35), ":/icons/images/Apps.png",
                              QSize(35, 35), TopStyle::Icon);

    label_5 = new QLabel(panel_Top);
    label_5->setObjectName(QStringLiteral("label_5"));
    label_5->setGeometry(80, 10, 130, 51);
    label_5->setStyleSheet(QStringLiteral("padding-top:-20px;"));
    label_5->setScaledContents(true);
    label_5->show();

    pushButton_2 = topButton(panel_Top, "pushButton_2", QRect(235, 0, 30, 30), ":/icons/images/minimize.png",
                             QSize(25, 19), TopStyle::Window);
    // Has exactly the rectangle of pushButton_2, so the upper one of the two gets the clicks;
    // hiding min_to_tray uncovers the other.
    min_to_tray = topButton(panel_Top, "min_to_tray", QRect(235, 0, 30, 30), ":/icons/images/min_tray.png",
                            QSize(17, 17), TopStyle::Window);

    // Texts.
    pushButton_18->setToolTip(tr("Option"));
    pushButton_33->setToolTip(tr("Home"));
    pushButton_34->setToolTip(tr("Admin"));
    pushButton_32->setToolTip(tr("Localhost"));
    pushButton_69->setToolTip(tr("Root Directory"));
    pushButton_70->setToolTip(tr("Install Apps"));
    for (QPushButton *b : {pushButton_18, pushButton_33, pushButton_34, pushButton_3, pushButton_32, pushButton,
                           pushButton_28, pushButton_69, pushButton_70, pushButton_2, min_to_tray})
        b->setText(QString());
    // The markup is part of the text looked up for translation, so changing a tag or size here
    // loses the match with an existing translation.
    label_6->setText(tr("<html><head/><body style=\" font-size:8px;\"><p><span style=\" font-size:8px;\">"
                        "Powered By Quorvelline</span></p></body></html>"));
    label_5->setText(tr("<html><head/><body><p><span style=\" font-size:22px; color:#ffffff;\">kestu</span></p>"
                        "</body></html>"));

    // Stacking: the minimise-to-tray button ends on top of the minimise button.
    for (QWidget *w : std::initializer_list<QWidget *>{pushButton_28, pushButton_18, pushButton_33, pushButton_34,
                                                       pushButton_3, pushButton_32, label_6, pushButton, pushButton_69,
                                                       pushButton_70, label_5, pushButton_2, min_to_tray})
        w->raise();
}

// Undoes createPanelTop: the list has to name each widget made there, so a widget added there
// needs a line here. Deletion is immediate, not deferred, so this must not run from inside a click
// handler of one of these buttons. The pointers stay null until the next createPanelTop.
void Ui_Kestu::clearPanelTop()
{
    deleteAndNull(pushButton_18);
    deleteAndNull(pushButton_33);
    deleteAndNull(pushButton_34);
    deleteAndNull(pushButton_3);
    deleteAndNull(pushButton_32);
    deleteAndNull(pushButton);
    deleteAndNull(pushButton_28);
    deleteAndNull(pushButton_69);
    deleteAndNull(pushButton_70);
    deleteAndNull(pushButton_2);
    deleteAndNull(label_6);
    deleteAndNull(label_5);
    deleteAndNull(min_to_tray);
}
