/*
 * Builds two small fixed-size windows, About and credits, which draw their own title strip with
 * logo and close button and can be dragged by their body. About takes its widgets from
 * Ui_About::setupUi(), while credits creates them in setup() and fills in most texts in
 * retranslate(). Both store the pointer's offset at a press in dragOffset and reuse it for the
 * moves that follow, which works only where the child widgets let the press through to the window.
 */
#include "widgets/drag.h"
#include "window/about.h"

#include "common/addresses.h"
#include "kestu.h"

#include <QCoreApplication>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QUrl>

namespace {

// Body drag: the press offset is measured against the frame's corner, which move()
// places, so a framed window does not jump by its title bar on the first move.
QLabel *makeLogo(QWidget *parent)
{
    auto *logo = new QLabel(parent);
    logo->setGeometry(8, 8, 20, 20);
    logo->setPixmap(QPixmap(QStringLiteral(":/icons/images/quorvellinekestu.png")));
    logo->setScaledContents(true);
    logo->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    return logo;
}

QIcon closeIcon()
{
    QIcon icon;
    icon.addFile(QStringLiteral(":/icons/images/close.png"), QSize(), QIcon::Normal, QIcon::Off);
    return icon;
}

// The team's contact address on the product's own domain.
QString teamAddress()
{
    QString host = QUrl(kestu::productSiteBase()).host();
    if (host.startsWith(QLatin1String("www.")))
        host.remove(0, 4);
    return QStringLiteral("team@") + (host.isEmpty() ? QStringLiteral("kestu.org") : host);
}

}  // namespace

// ---- About ----

void Ui_About::setupUi(QMainWindow *About)
{
    // A name the caller has already given is kept.
    if (About->objectName().isEmpty())
        About->setObjectName(QStringLiteral("About"));
    About->resize(389, 225);
    About->setCursor(QCursor(Qt::ArrowCursor));
    // Child widgets inherit this dark background, so the frame and the description set white for
    // themselves.
    About->setStyleSheet(QStringLiteral("background-color:rgb(35, 35, 31);\n\n"));

    centralWidget = new QWidget(About);
    centralWidget->setObjectName(QStringLiteral("centralWidget"));

    frame = new QFrame(centralWidget);
    frame->setObjectName(QStringLiteral("frame"));
    // The frame leaves the dark window visible as a 35 pixel title strip and a 2 pixel border: 2 +
    // 385 + 2 = 389 and 35 + 188 + 2 = 225.
    frame->setGeometry(2, 35, 385, 188);
    frame->setStyleSheet(QStringLiteral("background-color: rgb(255, 255, 255);"));

    label_2 = new QLabel(frame);
    label_2->setObjectName(QStringLiteral("label_2"));
    label_2->setGeometry(10, 0, 80, 151);
    label_2->setPixmap(QPixmap(QStringLiteral(":/icons/images/kestu_credits.png")));
    label_2->setScaledContents(true);

    description = new QLabel(frame);
    description->setObjectName(QStringLiteral("description"));
    description->setGeometry(120, 0, 251, 181);
    description->setStyleSheet(QStringLiteral("background-color:rgb(255, 255, 255);"));
    description->setScaledContents(true);
    description->setAlignment(Qt::AlignLeading | Qt::AlignLeft | Qt::AlignTop);

    pushButton = new QPushButton(centralWidget);
    // This name is used twice more: by the #pushButton selectors in the style sheet below and by
    // connectSlotsByName(), which matches it to on_pushButton_clicked(). Renaming it here alone
    // loses the hover colour and the close action.
    pushButton->setObjectName(QStringLiteral("pushButton"));
    pushButton->setGeometry(355, 5, 25, 25);
    pushButton->setCursor(QCursor(Qt::PointingHandCursor));
    pushButton->setStyleSheet(QStringLiteral("QPushButton#pushButton{\n\tbackground-color: rgba(0, 0, 0, 0);\n}\n\n"
                                             "QPushButton#pushButton:Hover{\n    background-color: rgb( 199, 0, 57);\n}"));
    pushButton->setIcon(closeIcon());
    pushButton->setIconSize(QSize(20, 20));
    pushButton->setFlat(true);

    label = new QLabel(centralWidget);
    label->setObjectName(QStringLiteral("label"));
    label->setGeometry(35, 5, 60, 25);

    // Rich text alone would take the press and keep the window from being dragged.
    description->setTextInteractionFlags(Qt::NoTextInteraction);
    label->setTextInteractionFlags(Qt::NoTextInteraction);

    About->setCentralWidget(centralWidget);
    // The texts go in once the widgets exist, since retranslateUi() writes straight through their
    // pointers.
    retranslateUi(About);
    // This searches the window's children by object name, so it has to come after they are
    // created, named and placed under About.
    QMetaObject::connectSlotsByName(About);
}

// Sets texts only and creates nothing, so it can run again on a window that is already built.
void Ui_About::retranslateUi(QMainWindow *About)
{
    About->setWindowTitle(QCoreApplication::translate("About", "About"));
    // The version and build date are part of the text, as released.
    description->setText(QCoreApplication::translate(
        "About",
        "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0//EN\" \"http://www.w3.org/TR/REC-html40/strict.dtd\">\n"
        "<html><head><meta name=\"qrichtext\" content=\"1\" /><style type=\"text/css\">\n"
        "p, li { white-space: pre-wrap; }\n"
        "</style></head><body style=\" font-family:'MS Shell Dlg 2'; font-size:11px; font-weight:400; "
        "font-style:normal;\">\n"
        "<p style=\"-qt-paragraph-type:empty; margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; "
        "-qt-block-indent:0; text-indent:0px; font-size:11px;\"><br /></p>\n"
        "<p style=\" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; "
        "text-indent:0px;\"><span style=\" font-size:12px; font-weight:600;\">Quorvelline KESTU</span></p>\n"
        "<p style=\"-qt-paragraph-type:empty; margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; "
        "-qt-block-indent:0; text-indent:0px; font-size:10px;\"><br /></p>\n"
        "<p style=\" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; "
        "text-indent:0px;\"><span style=\" font-size:11px;\">Version: 4.4</span></p>\n"
        "<p style=\"-qt-paragraph-type:empty; margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; "
        "-qt-block-indent:0; text-indent:0px;\"><br /></p>\n"
        "<p style=\" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; "
        "text-indent:0px;\"><span style=\" font-size:11px;\">Build on July 01 2024.</span></p>\n"
        "<p style=\"-qt-paragraph-type:empty; margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; "
        "-qt-block-indent:0; text-indent:0px;\"><br /></p>\n"
        "<p style=\" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; "
        "text-indent:0px;\"><span style=\" font-size:10px;\">KESTU is a stack of Apache, MySQL, PHP,</span></p>\n"
        "<p style=\" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; "
        "text-indent:0px;\"><span style=\" font-size:10px;\">Perl and Python.</span></p>\n"
        "<p style=\"-qt-paragraph-type:empty; margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; "
        "-qt-block-indent:0; text-indent:0px; font-size:10px;\"><br /></p>\n"
        "<p style=\"-qt-paragraph-type:empty; margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; "
        "-qt-block-indent:0; text-indent:0px; font-size:11px;\"><br /></p></body></html>"));
    // The button shows its icon alone.
    pushButton->setText(QString());
    // White is set in the text itself because this label lies on the dark strip.
    label->setText(QCoreApplication::translate(
        "About", "<html><head/><body><p><span style=\" font-size:12px; color:#ffffff;\">About</span></p></body></html>"));
}

About::About(QWidget *parent) : QMainWindow(parent), ui(new Ui::About)
{
    ui->setupUi(this);
    // The size repeats the one in setupUi(); the frame's geometry is worked out from it, so they
    // change together.
    Kestu::windowsize(389, 225, this);
    // The logo is a child of the window itself and is made after the central widget, so it is
    // stacked above it; made earlier, it would lie underneath.
    logo = makeLogo(this);
    // These geometries repeat those of setupUi() and run last, so a layout change made only there
    // has no effect on the button, the frame or the picture.
    ui->pushButton->setGeometry(355, 5, 25, 25);
    ui->frame->setGeometry(2, 35, 385, 188);
    ui->label_2->setGeometry(10, 0, 80, 151);
    ui->label_2->setScaledContents(true);
}

// Only the holder of the pointers is deleted here; the widgets have the window as their ancestor
// and go when the base class is destroyed.
About::~About() { delete ui; }

// No connect() call names this slot: it is joined to the button by its own name, in the form
// on_<object>_<signal>.
void About::on_pushButton_clicked() { close(); }

// With the window at (100, 100), a press at (150, 120) stores (50, 20); a move to (160, 125) then
// puts the window at (110, 105).
void About::mousePressEvent(QMouseEvent *event) { dragOffset = kestu::dragOffsetAt(this, event); }

// Mouse tracking is left off, so moves arrive only while a button is held, after a press has set
// the offset.
void About::mouseMoveEvent(QMouseEvent *event) { kestu::dragWindow(this, event, dragOffset); }

// ---- credits ----

credits::credits(QWidget *parent) : QMainWindow(parent) { setup(); }

// Called once, from the constructor. The order matters: the labels need the frame as their parent,
// and retranslate() needs the labels.
void credits::setup()
{
    setObjectName(QStringLiteral("Credits"));
    // Without a system frame there is no title bar to close or move the window by, so the button
    // and the drag handlers below take over both.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    Kestu::windowsize(495, 187, this);
    setStyleSheet(QStringLiteral("background-color:rgb(35,31,31)"));

    logo = makeLogo(this);

    title = new QLabel(QStringLiteral("Credits"), this);
    title->setGeometry(35, 0, 60, 35);
    title->setStyleSheet(QStringLiteral("color:rgb(255,255,255); font: 12px;"));

    closeButton = new QPushButton(this);
    closeButton->setGeometry(465, 5, 25, 25);
    closeButton->setFlat(true);
    closeButton->setIcon(closeIcon());
    closeButton->setIconSize(QSize(20, 20));
    // The string form is checked only at run time: handleButton() must stay declared as a slot
    // with this exact signature, or the button does nothing.
    connect(closeButton, SIGNAL(released()), this, SLOT(handleButton()));

    frame = new QFrame(this);
    // This leaves the 35 pixel title strip above, 2 pixels at the left and below (35 + 150 + 2 =
    // 187) and 3 at the right (2 + 490 + 3 = 495).
    frame->setGeometry(2, 35, 490, 150);
    frame->setStyleSheet(QStringLiteral("background-color:rgb(255,255,255);"));

    // Labels made here belong to the frame, which therefore also deletes them.
    auto makeLabel = [this](const char *name) {
        auto *l = new QLabel(frame);
        l->setObjectName(QLatin1String(name));
        return l;
    };
    label = makeLabel("label");
    label->setAlignment(Qt::AlignLeading | Qt::AlignLeft | Qt::AlignTop);
    // installFonts() maps this family to the program's sans font. The heading's spans name their
    // own family and size, so this font applies only to what they leave open.
    QFont headingFont(QStringLiteral("Lucida Grande"));
    headingFont.setPixelSize(12);
    label->setFont(headingFont);
    label_2 = makeLabel("label_2");
    label_2->setPixmap(QPixmap(QStringLiteral(":/icons/images/kestu_credits.png")));
    label_2->setScaledContents(true);
    label_3 = makeLabel("label_3");
    label_4 = makeLabel("label_4");
    label_6 = makeLabel("label_6");
    label_7 = makeLabel("label_7");
    label_8 = makeLabel("label_8");
    // Rich text alone would take the press and keep the window from being dragged.
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    label_7->setTextInteractionFlags(Qt::NoTextInteraction);
    label_8->setStyleSheet(QString());
    // The link goes through the program's opener, so a chosen browser is honoured.
    label_8->setOpenExternalLinks(false);
    // These flags make the link respond to mouse and keyboard; without them linkActivated would
    // not be sent.
    label_8->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // Passing `this` as context ends the connection together with the window.
    connect(label_8, &QLabel::linkActivated, this, [](const QString &link) { Kestu::openURL(link); });

    // Positions count from the frame's corner, not the window's: label_3 at (105, 35) appears at
    // (107, 70) in the window.
    label_2->setGeometry(10, 0, 80, 150);
    label->setGeometry(105, 20, 241, 21);
    label_3->setGeometry(105, 35, 100, 16);
    label_4->setGeometry(105, 55, 100, 16);
    label_6->setGeometry(105, 75, 100, 16);
    label_7->setGeometry(105, 90, 241, 31);
    // The link's box shares y 110 to 121 with label_7. label_8 was created later and so lies on
    // top, which keeps the link within reach of the mouse.
    label_8->setGeometry(175, 110, 51, 31);

    retranslate();
}

void credits::retranslate()
{
    // The title is looked up in the context "Credits" and the texts below in "credits". Contexts
    // are case-sensitive, so a translation has to supply both.
    setWindowTitle(QCoreApplication::translate("Credits", "Credits"));

    // The authors are the project's own team, one line per area of the program.
    const QString address = teamAddress();
    const QString authorStyle = QStringLiteral("font-size:11px; font-weight:600; color:rgb(27,79,114);");
    struct Author {
        QLabel *label;
        const char *name;
        const char *roles;
    };
    // A further entry needs a label created and placed in setup() as well as a row here.
    const Author authors[] = {
        {label_3, "Services", "service control; configuration and runtimes"},
        {label_4, "Panel", "control panel window"},
        {label_6, "Apps", "catalogue and self-update; apps manager"},
    };
    for (const Author &a : authors) {
        a.label->setToolTip(QStringLiteral("The Kestu team (") + QLatin1String(a.roles) + QStringLiteral("): ") + address);
        // The name doubles as the key for its translation, so changing it in the table also drops
        // the translated text.
        a.label->setText(QCoreApplication::translate("credits", a.name));
        a.label->setStyleSheet(authorStyle);
    }

    label->setText(QCoreApplication::translate(
        "credits",
        "<html><head/><body><p><span style=\" font-family:'MS Shell Dlg 2'; font-size:11px; font-weight:600;\">"
        "Quorvelline KESTU </span><span style=\" font-family:'MS Shell Dlg 2'; font-size:10px;\">has been created "
        "by:</span></p></body></html>"));
    label_7->setText(QCoreApplication::translate(
        "credits",
        "<html><head/><body><p><span style=\" font-family:'MS Shell Dlg 2'; font-size:11px;\">For more informations, "
        "visit our home page:</span></p></body></html>"));
    // The slash is added before escaping, and the whole address is escaped so that a quote or an
    // ampersand in it cannot end the attribute early. linkActivated hands the opener the address
    // in its unescaped form.
    label_8->setText(QStringLiteral("<html><head/><body><p><a href=\"") + (kestu::productSiteBase() + "/").toHtmlEscaped()
                     + QStringLiteral("\"><span style=\" font-size:11px; font-weight:600; text-decoration: underline; "
                                      "color:#0000ff;\">KESTU</span></a></p></body></html>"));
}

void credits::handleButton() { close(); }

// A press on a plain label or on the white frame ends up here because those widgets do not take
// it; the close button and the link handle their own.
void credits::mousePressEvent(QMouseEvent *event) { dragOffset = kestu::dragOffsetAt(this, event); }

void credits::mouseMoveEvent(QMouseEvent *event) { kestu::dragWindow(this, event, dragOffset); }

#include "moc_about.cpp"
