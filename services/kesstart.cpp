#include "services/kesstart.h"
#include "widgets/drag.h"
#include "common/registry.h"

#include "common/globals.h"
#include "common/jsonfile.h"
#include "common/log.h"
#include "common/registry.h"
#include "platform/platform.h"
#include "services/loginitem.h"
#include "services/password_key.h"
#include "services/pythoninclude.h"
#include "widgets/modal.h"
#include "widgets/placement.h"
#include "widgets/plaintext.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QMovie>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace {

// Bare declarations are enough here because this state has no hover rule. setApplyActive() swaps
// the whole sheet for the one below, so nothing of one state carries over into the other.
const char *applyInactiveStyle =
    "background-color: white;font: bold 12px;color:rgb(174, 178, 179);padding: 6px;border-style: solid;"
    "border-width: 2px;border-color: rgb(174, 178, 179);";
// The selectors match the object name that setupUi() gives the Apply button; under another object
// name the button would lose both rules.
const char *applyActiveStyle =
    "QPushButton#pushButton {background-color: white;font: bold 12px;color:rgb(35, 31, 31);padding: 6px;"
    "border-style: solid;border-width: 2px;border-color: rgb(1, 87, 155);} QPushButton#pushButton:hover "
    "{background-color: rgb(1, 87, 155);color:white;}";

// Same fill as the group boxes and no bottom border, so a heading looks like a tab on the box
// beneath it. That depends on the geometry in setupUi(): label_11 covers y 10 to 29 and groupBox_2
// begins at y 29, so the heading's last row lies over the box's top border.
const char *headingStyle =
    "color:rgb(0, 74, 127); font-size:10px; background-color:rgb(232, 232, 232);"
    " border:1px solid rgb(200, 200, 200); border-bottom:none;"
    " border-top-left-radius:3px; border-top-right-radius:3px;";
// Set on the group box, these type rules also reach the labels and check boxes inside it, so rows
// added in setupUi() need no style of their own. Line edits are not covered and get fieldStyle one
// by one.
const char *groupStyle =
    "QGroupBox{background-color:rgb(232, 232, 232); border:1px solid rgb(200, 200, 200); border-radius:2px;"
    " padding:5px; font-size:10px;}\n"
    "QLabel{color:rgb(84, 87, 89); background:transparent; border:none; font-size:10px;}\n"
    // A transparent background would take the frame of the boxes' indicators with it.
    "QCheckBox{color:rgb(84, 87, 89); font-size:10px;}";
const char *fieldStyle =
    "QLineEdit{background-color:white; color:#000001; border:1px solid rgb(200, 200, 200);}\n"
    "QLineEdit:hover, QLineEdit:focus{border:1px solid rgb(52, 152, 219);}";
const char *pickerStyle =
    "QPushButton{background:transparent; border:none;}\n"
    "QPushButton:hover{border:1px outset grey;}\n"
    "QPushButton:pressed{border:1px inset grey;}";

// The icon appears together with its parent unless it is hidden explicitly. The constructor
// therefore hides label, label_2 and label_3, and readSettings() or check() shows label and
// label_3 again when there is something to report.
QLabel *warningIcon(QWidget *parent, const char *name)
{
    auto *l = new QLabel(parent);
    l->setObjectName(QLatin1String(name));
    l->setMaximumSize(15, 15);
    l->setPixmap(QPixmap(QStringLiteral(":/icons/images/error_log.png")));
    l->setScaledContents(true);
    return l;
}

QLabel *heading(QWidget *parent, const char *name, const QRect &geometry)
{
    auto *l = new QLabel(parent);
    l->setObjectName(QLatin1String(name));
    l->setGeometry(geometry);
    l->setAlignment(Qt::AlignCenter);
    l->setStyleSheet(QLatin1String(headingStyle));
    return l;
}

QPushButton *picker(QWidget *parent, const char *name)
{
    auto *b = new QPushButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setFixedSize(20, 20);
    b->setIcon(QIcon(QStringLiteral(":/icons/images/dir.png")));
    b->setIconSize(QSize(20, 20));
    b->setCursor(QCursor(Qt::PointingHandCursor));
    b->setStyleSheet(QLatin1String(pickerStyle));
    return b;
}

// Full names of the registry's default service apps, in its key order. A name that is
// empty or already listed gets no box of its own: the settings file has one key per name.
QVector<QString> autostartNamesOf(const QJsonObject &registry)
{
    QVector<QString> names;
    for (auto it = registry.begin(); it != registry.end(); ++it) {
        if (!it.value().isObject())
            continue;
        const QJsonObject o = it.value().toObject();
        // Both values must be JSON strings: a "default" holding the number 1 is passed over just
        // like "0" or a missing key.
        const QJsonValue type = o.value(QStringLiteral("type"));
        const QJsonValue def = o.value(QStringLiteral("default"));
        if (!type.isString() || type.toString() != QLatin1String("service") || !def.isString()
            || def.toString() != QLatin1String("1"))
            continue;
        const QString name = kestu::jsonText(o, QStringLiteral("fullname"));
        if (!name.isEmpty() && !names.contains(name))
            names.append(name);
    }
    return names;
}

// The boxes share the group's width, three to a row, each column as wide as its widest box.
// When they do not fit, the widest columns share equally what the narrower ones leave,
// and a name longer than that is cut.
void fitAutostartBoxes(QGroupBox *group, QGridLayout *grid, const QVector<QCheckBox *> &boxes,
                       const QVector<QString> &names)
{
    const int perRow = 3;
    const int columns = qMin(int(boxes.size()), perRow);
    if (columns == 0)
        return;
    const QMargins margins = grid->contentsMargins();
    int room = group->contentsRect().width() - margins.left() - margins.right()
               - grid->horizontalSpacing() * (columns - 1);
    QVector<int> widths(columns, 0);
    for (int i = 0; i < boxes.size(); ++i)
        widths[i % perRow] = qMax(widths[i % perRow], boxes[i]->sizeHint().width());
    std::sort(widths.begin(), widths.end());
    int widest = std::numeric_limits<int>::max();
    for (int c = 0; c < columns; ++c) {
        const int share = room / (columns - c);
        if (widths[c] > share) {
            widest = share;
            break;
        }
        room -= widths[c];
    }
    for (int i = 0; i < boxes.size(); ++i)
        kestu::showCutName(boxes[i], names[i], widest);
}

}  // namespace

// Turns a chosen macOS bundle into the program inside it and returns anything else unchanged.
// "/Applications/Foo.app/" loses its last slash, has the suffix "app" and becomes
// "/Applications/Foo.app/Contents/MacOS/Foo". The result is only built from the bundle's name, not
// looked up on disk; whether such a file exists is tested when Apply is clicked.
QString kestu::pickedProgram(const QString &chosen)
{
    QString path = chosen;
    // With a trailing slash QFileInfo would see an empty file name and no suffix. The size test
    // keeps "/" itself from being cut down to an empty path.
    while (path.endsWith(QLatin1Char('/')) && path.size() > 1)
        path.chop(1);
    const QFileInfo info(path);
    if (info.suffix().compare(QLatin1String("app"), Qt::CaseInsensitive) != 0)
        return chosen;
    // completeBaseName() drops only the last suffix, so "My.Tool.app" gives "My.Tool"; baseName()
    // would stop at "My".
    return path + QStringLiteral("/Contents/MacOS/") + info.completeBaseName();
}

// ---- form ----

void Ui_kesstart::setupUi(QMainWindow *window)
{
    if (window->objectName().isEmpty())
        window->setObjectName(QStringLiteral("kesstart"));
    window->resize(359, 555);
    window->setStyleSheet(QStringLiteral("background-color:rgb(35, 35, 35);\nborder:none;"));
    centralWidget = new QWidget(window);
    centralWidget->setObjectName(QStringLiteral("centralWidget"));
    frame = new QFrame(centralWidget);
    frame->setObjectName(QStringLiteral("frame"));
    frame->setGeometry(QRect(2, 35, 355, 528));
    frame->setFixedWidth(355);
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Raised);
    frame->setStyleSheet(QStringLiteral("QFrame#frame{background-color:white;}"));

    autostartNames = autostartNamesOf(kestu::registry::read());

    pushButton = new QPushButton(frame);
    pushButton->setObjectName(QStringLiteral("pushButton"));
    pushButton->setGeometry(QRect(130, 490, 100, 30));
    pushButton->setCursor(QCursor(Qt::PointingHandCursor));
    pushButton_2 = new QPushButton(frame);
    pushButton_2->setObjectName(QStringLiteral("pushButton_2"));
    pushButton_2->setGeometry(QRect(190, 490, 100, 30));

    groupBox = new QGroupBox(frame);
    groupBox->setObjectName(QStringLiteral("groupBox"));
    groupBox->setGeometry(QRect(5, 379, 345, 100));
    groupBox->setStyleSheet(QLatin1String(groupStyle));
    gridLayout = new QGridLayout(groupBox);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    gridLayout->setSpacing(6);
    gridLayout->setContentsMargins(11, 11, 11, 11);

    // Kept for the settings they stand for; never placed.
    radioButton = new QRadioButton();
    radioButton->setObjectName(QStringLiteral("radioButton"));
    checkBox_10 = new QCheckBox();
    checkBox_10->setObjectName(QStringLiteral("checkBox_10"));
    checkBox_12 = new QCheckBox();
    checkBox_12->setObjectName(QStringLiteral("checkBox_12"));
    radioButton_2 = new QRadioButton();
    radioButton_2->setObjectName(QStringLiteral("radioButton_2"));
    checkBox_11 = new QCheckBox();
    checkBox_11->setObjectName(QStringLiteral("checkBox_11"));

    for (int i = 0; i < autostartNames.size(); ++i) {
        auto *box = new QCheckBox(groupBox);
        box->setObjectName(QStringLiteral("autostart_%1").arg(i));
        box->setText(kestu::plainButtonText(autostartNames[i]));
        autostartBoxes.append(box);
        gridLayout->addWidget(box, i / 3, i % 3);
    }

    groupBox_2 = new QGroupBox(frame);
    groupBox_2->setObjectName(QStringLiteral("groupBox_2"));
    groupBox_2->setGeometry(QRect(5, 29, 345, 90));
    groupBox_2->setStyleSheet(QLatin1String(groupStyle));
    verticalLayout_2 = new QVBoxLayout(groupBox_2);
    verticalLayout_2->setSpacing(6);
    verticalLayout_2->setContentsMargins(11, 11, 11, 11);
    horizontalLayout = new QHBoxLayout();
    horizontalLayout->setSpacing(6);
    label_7 = new QLabel(groupBox_2);
    label_7->setObjectName(QStringLiteral("label_7"));
    label_7->setMinimumHeight(20);
    label_7->setMinimumWidth(45);
    lineEdit = new QLineEdit(groupBox_2);
    lineEdit->setObjectName(QStringLiteral("lineEdit"));
    lineEdit->setFixedHeight(20);
    lineEdit->setStyleSheet(QLatin1String(fieldStyle));
    pushButton_4 = picker(groupBox_2, "pushButton_4");
    horizontalLayout->addWidget(label_7);
    horizontalLayout->addWidget(lineEdit);
    horizontalLayout->addWidget(pushButton_4);
    verticalLayout_2->addLayout(horizontalLayout);
    horizontalLayout_2 = new QHBoxLayout();
    horizontalLayout_2->setSpacing(6);
    label_8 = new QLabel(groupBox_2);
    label_8->setObjectName(QStringLiteral("label_8"));
    label_8->setFixedHeight(20);
    label_8->setMinimumWidth(45);
    lineEdit_2 = new QLineEdit(groupBox_2);
    lineEdit_2->setObjectName(QStringLiteral("lineEdit_2"));
    lineEdit_2->setFixedHeight(20);
    lineEdit_2->setStyleSheet(QLatin1String(fieldStyle));
    pushButton_5 = picker(groupBox_2, "pushButton_5");
    horizontalLayout_2->addWidget(label_8);
    horizontalLayout_2->addWidget(lineEdit_2);
    horizontalLayout_2->addWidget(pushButton_5);
    verticalLayout_2->addLayout(horizontalLayout_2);
    label_12 = new QLabel(groupBox_2);
    label_12->setObjectName(QStringLiteral("label_12"));
    label_12->setAlignment(Qt::AlignCenter);
    verticalLayout_2->addWidget(label_12);

    groupBox_3 = new QGroupBox(frame);
    groupBox_3->setObjectName(QStringLiteral("groupBox_3"));
    groupBox_3->setGeometry(QRect(5, 149, 345, 200));
    groupBox_3->setStyleSheet(QLatin1String(groupStyle));
    verticalLayout_3 = new QVBoxLayout(groupBox_3);
    verticalLayout_3->setSpacing(6);
    verticalLayout_3->setContentsMargins(5, 5, 5, 5);
    auto optionRow = [this](const char *boxName, QCheckBox *&box, const char *iconName, QLabel *&icon, int spacing) {
        auto *row = new QHBoxLayout();
        row->setSpacing(spacing);
        box = new QCheckBox(groupBox_3);
        box->setObjectName(QLatin1String(boxName));
        row->addWidget(box);
        icon = warningIcon(groupBox_3, iconName);
        row->addWidget(icon);
        row->addStretch();
        verticalLayout_3->addLayout(row);
    };
    optionRow("checkBox", checkBox, "label", label, 6);
    optionRow("checkBox_2", checkBox_2, "label_2", label_2, 0);
    optionRow("checkBox_6", checkBox_6, "label_4", label_4, 6);
    optionRow("checkBox_4", checkBox_4, "label_3", label_3, 6);
    auto plainBox = [this](const char *name) {
        auto *box = new QCheckBox(groupBox_3);
        box->setObjectName(QLatin1String(name));
        verticalLayout_3->addWidget(box);
        return box;
    };
    checkBox_5 = plainBox("checkBox_5");
    checkBox_7 = plainBox("checkBox_7");
    checkBox_8 = plainBox("checkBox_8");
    checkBox_9 = plainBox("checkBox_9");

    label_11 = heading(frame, "label_11", QRect(5, 10, 125, 20));
    label_10 = heading(frame, "label_10", QRect(5, 130, 165, 20));
    label_9 = heading(frame, "label_9", QRect(5, 360, 120, 20));

    label_5 = new QLabel(centralWidget);
    label_5->setObjectName(QStringLiteral("label_5"));
    label_5->setGeometry(QRect(35, 10, 140, 16));
    label_5->setStyleSheet(QStringLiteral("color:rgb(255, 255, 255);"));
    label_6 = new QLabel(centralWidget);
    label_6->setObjectName(QStringLiteral("label_6"));
    label_6->setGeometry(QRect(8, 8, 20, 20));
    label_6->setPixmap(QPixmap(QStringLiteral(":/icons/images/quorvellinekestu.png")));
    label_6->setScaledContents(true);
    pushButton_3 = new QPushButton(centralWidget);
    pushButton_3->setObjectName(QStringLiteral("pushButton_3"));
    pushButton_3->setGeometry(QRect(324, 0, 35, 35));
    pushButton_3->setFlat(true);
    pushButton_3->setCursor(QCursor(Qt::PointingHandCursor));
    pushButton_3->setIcon(QIcon(QStringLiteral(":/icons/images/close.png")));
    pushButton_3->setIconSize(QSize(20, 20));
    pushButton_3->setStyleSheet(QStringLiteral("QPushButton{background-color:transparent;}\n"
                                               "QPushButton:hover{background-color:rgb(199, 0, 57);}"));

    window->setCentralWidget(centralWidget);
    retranslateUi(window);
    QMetaObject::connectSlotsByName(window);
}

// Sets the visible texts apart from the layout code, all in the translation context "kesstart". A
// text without a translation comes back as written here. The autostart boxes are left out, as
// their texts are app names from the registry.
void Ui_kesstart::retranslateUi(QMainWindow *window)
{
    auto tr = [](const char *text) { return QCoreApplication::translate("kesstart", text); };
    window->setWindowTitle(tr("Configuration"));
    label_5->setText(tr("KESTU Configuration"));
    label_11->setText(tr("Set Application:"));
    label_7->setText(tr("Editor"));
    label_8->setText(tr("Browser"));
    label_12->setText(tr(".:: Set empty to use default Application ::."));
    label_10->setText(tr("KESTU Configuration:"));
    checkBox->setText(tr("Start on Session Startup."));
    checkBox_2->setText(tr("Install Apache and MySQL as services (disable)."));
    checkBox_6->setText(tr("Install Ftp as service (disable)."));
    checkBox_4->setText(tr("Install Python Environment."));
    checkBox_5->setText(tr("Check for KESTU update."));
    checkBox_7->setText(tr("Open Configuration file in default editor."));
    checkBox_8->setText(tr("Do not prompt message while closing KESTU."));
    checkBox_9->setText(tr("Remove saved Authentication details."));
    label_9->setText(tr("Autostart Apps:"));
    pushButton->setText(tr("Apply"));
    pushButton_2->setText(tr("SCM"));
    radioButton->setText(tr("Apache"));
    checkBox_10->setText(tr("Database"));
    checkBox_12->setText(tr("FTP"));
    radioButton_2->setText(tr("Nginx"));
    checkBox_11->setText(tr("MongoDB"));
}

// Widgets that have a parent are left to Qt's ownership; deleting them here as well is not needed.
Ui_kesstart::~Ui_kesstart()
{
    // The never-placed widgets have no parent to delete them.
    delete radioButton;
    delete checkBox_10;
    delete checkBox_12;
    delete radioButton_2;
    delete checkBox_11;
}

// ---- window ----

kesstart::kesstart(QWidget *parent) : QMainWindow(parent), ui(new Ui_kesstart)
{
    ui->setupUi(this);
    sequenceFocus();
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    kestu::placeFixedCentred(this, 359, 565);

    ui->label_2->hide();
    ui->label->hide();
    ui->label_3->hide();

    writeSettingsToIni();
    readSettings();

    setApplyActive(false);
    ui->pushButton->setGeometry(130, 490, 100, 30);
    ui->label_5->setGeometry(35, 10, 140, 16);
    ui->pushButton_2->hide();
    ui->checkBox_7->hide();
    setStyleSheet(QStringLiteral("QMainWindow{background-color: rgba(35,35,31,255);}"));
    // The boxes are measured as they show: polished with the window in its last style sheet (a
    // box polished before its window keeps the form's first, dark one).
    ensurePolished();
    fitAutostartBoxes(ui->groupBox, ui->gridLayout, ui->autostartBoxes, ui->autostartNames);

    startupChanged = 0;
    pythonChanged = 0;
    check();

    connect(ui->checkBox, &QCheckBox::clicked, this, &kesstart::checkstatechange);
    connect(ui->checkBox_4, &QCheckBox::clicked, this, &kesstart::check4statechange);
    for (QAbstractButton *b : QList<QAbstractButton *>{ui->checkBox, ui->checkBox_2, ui->checkBox_4, ui->checkBox_5,
                                                       ui->checkBox_6, ui->checkBox_7, ui->checkBox_8, ui->checkBox_9,
                                                       ui->checkBox_10, ui->checkBox_11, ui->checkBox_12,
                                                       ui->radioButton, ui->radioButton_2})
        connect(b, &QAbstractButton::clicked, this, &kesstart::buttonchange);
    for (QLineEdit *field : {ui->lineEdit, ui->lineEdit_2})
        connect(field, &QLineEdit::textChanged, this, [this, field]() { pathChanged(field); });
    for (QCheckBox *box : qAsConst(ui->autostartBoxes))
        connect(box, &QCheckBox::clicked, this, &kesstart::buttonchange);
}

// The form object goes first, while the child widgets live on until the QMainWindow destructor
// runs. Nothing that runs after this body may use ui.
kesstart::~kesstart() { delete ui; }

// Enabled means there are unsaved changes: on_pushButton_3_clicked() reads this state to decide
// whether to ask before closing. Changing it for looks alone would change that question too.
void kesstart::setApplyActive(bool active)
{
    ui->pushButton->setEnabled(active);
    ui->pushButton->setStyleSheet(QLatin1String(active ? applyActiveStyle : applyInactiveStyle));
}

void kesstart::sequenceFocus()
{
    QPointer<QPushButton> close(ui->pushButton_3);
    QTimer::singleShot(0, this, [close]() {
        if (close)
            close->setFocus();
    });
    chainTabOrder();
}

void kesstart::chainTabOrder()
{
    QList<QWidget *> chain;
    // The never-placed boxes belong to no window and take no part.
    for (QWidget *w : {static_cast<QWidget *>(ui->pushButton_3), static_cast<QWidget *>(ui->lineEdit),
                       static_cast<QWidget *>(ui->pushButton_4), static_cast<QWidget *>(ui->lineEdit_2),
                       static_cast<QWidget *>(ui->pushButton_5), static_cast<QWidget *>(ui->checkBox),
                       static_cast<QWidget *>(ui->checkBox_4), static_cast<QWidget *>(ui->checkBox_5),
                       static_cast<QWidget *>(ui->checkBox_6), static_cast<QWidget *>(ui->checkBox_7),
                       static_cast<QWidget *>(ui->checkBox_8), static_cast<QWidget *>(ui->checkBox_9),
                       static_cast<QWidget *>(ui->checkBox_10), static_cast<QWidget *>(ui->checkBox_11),
                       static_cast<QWidget *>(ui->checkBox_12)})
        if (w->window() == this)
            chain.append(w);
    for (int i = 0; i + 1 < chain.size(); ++i)
        setTabOrder(chain[i], chain[i + 1]);
    for (int i = 0; i + 1 < ui->autostartBoxes.size(); ++i)
        setTabOrder(ui->autostartBoxes[i], ui->autostartBoxes[i + 1]);
    if (!ui->autostartBoxes.isEmpty()) {
        QWidget *last = ui->autostartBoxes.last();
        if (ui->pushButton->isVisible())
            setTabOrder(last, ui->pushButton);
        setTabOrder(last, ui->pushButton_2);
        setTabOrder(ui->pushButton_2, ui->pushButton_3);
    }
}

// Adds "false" for autostart names the settings file does not have yet and leaves stored choices
// alone, so an app that is new in the registry starts out switched off.
void kesstart::writeSettingsToIni()
{
    QSettings settings(settingsFilePath(), QSettings::IniFormat);
    for (const QString &name : qAsConst(ui->autostartNames))
        if (!settings.contains(name))
            settings.setValue(name, QStringLiteral("false"));
}

void kesstart::readSettings()
{
    QSettings settings(settingsFilePath(), QSettings::IniFormat);
    // Without a stored choice the box shows whether the login item is there, so a first
    // Apply records what is true.
    if (settings.contains(QStringLiteral("startup")))
        ui->checkBox->setChecked(settings.value(QStringLiteral("startup"), true).toBool());
    else
        ui->checkBox->setChecked(kestu::loginitem::isPresent());
    ui->checkBox_2->setChecked(settings.value(QStringLiteral("KEServices"), true).toBool());
    ui->checkBox_4->setChecked(settings.value(QStringLiteral("Python"), true).toBool());
    if (!kestu::registry::hasMember(QStringLiteral("python"))) {
        ui->checkBox_4->setChecked(false);
        ui->checkBox_4->setEnabled(false);
        ui->label_3->show();
        ui->label_3->setToolTip(QStringLiteral("Python is Not Installed."));
    }
    ui->checkBox_5->setChecked(settings.value(QStringLiteral("Update"), true).toBool());
    ui->checkBox_6->setChecked(settings.value(QStringLiteral("Ftp"), true).toBool());
    ui->checkBox_7->setChecked(settings.value(QStringLiteral("Editor"), true).toBool());
    ui->checkBox_8->setChecked(settings.value(QStringLiteral("Close"), true).toBool());
    // Removing the saved password is never the default: only a stored choice ticks it.
    ui->checkBox_9->setChecked(settings.value(QStringLiteral("RemPass"), false).toBool());
    winversioncheck();
    for (int i = 0; i < ui->autostartBoxes.size(); ++i)
        ui->autostartBoxes[i]->setChecked(settings.value(ui->autostartNames[i], false).toBool());
    ui->lineEdit->setText(settings.value(QStringLiteral("Editor2"), QString()).toString());
    ui->lineEdit_2->setText(settings.value(QStringLiteral("Browser"), QString()).toString());
}

// Stores the whole form, changed or not, and returns whether the file took it.
// on_pushButton_clicked() calls it last, after the side effects these values describe have
// succeeded.
bool kesstart::writeSettings()
{
    QSettings settings(settingsFilePath(), QSettings::IniFormat);
    settings.setValue(QStringLiteral("startup"), ui->checkBox->isChecked());
    settings.setValue(QStringLiteral("KEServices"), ui->checkBox_2->isChecked());
    settings.setValue(QStringLiteral("Python"), ui->checkBox_4->isChecked());
    settings.setValue(QStringLiteral("Update"), ui->checkBox_5->isChecked());
    settings.setValue(QStringLiteral("Ftp"), ui->checkBox_6->isChecked());
    settings.setValue(QStringLiteral("Editor"), ui->checkBox_7->isChecked());
    settings.setValue(QStringLiteral("Close"), ui->checkBox_8->isChecked());
    settings.setValue(QStringLiteral("Editor2"), ui->lineEdit->text());
    settings.setValue(QStringLiteral("Browser"), ui->lineEdit_2->text());
    settings.setValue(QStringLiteral("RemPass"), ui->checkBox_9->isChecked());
    settings.setValue(QStringLiteral("SavePass"), ui->checkBox_10->isChecked());
    for (int i = 0; i < ui->autostartBoxes.size(); ++i)
        settings.setValue(ui->autostartNames[i],
                          ui->autostartBoxes[i]->isChecked() ? QStringLiteral("true") : QStringLiteral("false"));
    // setValue() only changes the copy in memory. Without sync() the status below would be read
    // before any attempt to write, and a write error would go unnoticed.
    settings.sync();
    return settings.status() == QSettings::NoError;
}

QString kesstart::readPlist() { return kestu::loginitem::items().join(QLatin1Char('\n')); }

bool kesstart::addPlistEntry(QString *error) { return kestu::loginitem::add(error); }

bool kesstart::removePlistEntry(QString *error) { return kestu::loginitem::remove(error); }

// Shows a warning where a box and the system disagree; nothing is changed on either side. For
// startup, ticked without a login item and unticked with one each get their own text, while the
// two matching cases leave the icon as it was. It never hides an icon, so the "Not Installed" note
// from readSettings() stays, unless the Python include is enabled and the text is replaced.
void kesstart::check()
{
    const bool present = kestu::loginitem::listed(kestu::loginitem::items(), kestu::loginitem::ownProgram());
    if (ui->checkBox->isChecked() && !present) {
        ui->label->show();
        ui->label->setToolTip(QStringLiteral(
            "Can't find Kestu in startup.Please uncheck the checkbox and click on the <b>Apply</b> button."));
    }
    if (!ui->checkBox->isChecked() && present) {
        ui->label->show();
        ui->label->setToolTip(QStringLiteral(
            "Kestu present in startup.Please check the checkbox and click on the <b>Apply</b> button."));
    }

    QByteArray webConfig;  // a missing file reads as empty
    // Only reads the configuration; switching the include is left to Apply.
    kestu::readFileBytes(kestu::pythoninclude::checkConfigPath(), &webConfig);
    const kestu::pythoninclude::State python = kestu::pythoninclude::inspect(webConfig);
    if (ui->checkBox_4->isChecked() && !python.enabled()) {
        ui->label_3->show();
        ui->label_3->setToolTip(QStringLiteral("Python is disabled in Apache configuration file.Please uncheck the "
                                               "checkbox and click on the <b>Apply</b> button to disable Python."));
    }
    if (!ui->checkBox_4->isChecked() && python.enabled()) {
        ui->label_3->show();
        ui->label_3->setToolTip(QStringLiteral("Python is enabled in Apache configuration file.Please check the "
                                               "checkbox and click on the <b>Apply</b> button to enable Python."));
    }
}

// The flags record that a box was clicked, not that its value differs: ticking and unticking again
// still leaves 1, and Apply then carries out the current choice once more. They return to 0 only
// after that step has succeeded.
void kesstart::checkstatechange() { startupChanged = 1; }
void kesstart::check4statechange() { pythonChanged = 1; }

void kesstart::buttonchange()
{
    setApplyActive(true);
    sequenceFocus();
}

void kesstart::pathChanged(QLineEdit *field)
{
    // Typing goes on where it is typed: moving the focus would leave one character per visit.
    // A path set from elsewhere (the picker) is a change like any other.
    if (!field->hasFocus()) {
        buttonchange();
        return;
    }
    setApplyActive(true);
    chainTabOrder();
}

// Common end of a failed Apply step: the message is logged and shown, and Apply is enabled again.
// That last part matters when the settings file cannot be written, since the button has been
// disabled just before.
void kesstart::applyFailed(const QString &message)
{
    kestu::log(message);
    kestu::modal::warning(nullptr, QStringLiteral("Settings"), message);
    setApplyActive(true);
}

// Checks both paths before anything is changed, then handles the login item, the Python include,
// the saved password and finally the settings file. Steps already done are not rolled back: if the
// Python step fails after the login item was added, the item stays, its flag is 0 and the next
// Apply goes straight on to Python.
void kesstart::on_pushButton_clicked()
{
    const QString editor = ui->lineEdit->text();
    const QString browser = ui->lineEdit_2->text();
    // A program is a file: a folder (an .app bundle itself, say) cannot be started.
    if (!editor.isEmpty() && !QFileInfo(editor).isFile()) {
        kestu::modal::information(nullptr, QString(),
                                  QStringLiteral("The specified path for Editor is wrong, please select again."));
        return;
    }
    // An empty field is accepted: it stands for the default application, as label_12 tells the
    // user.
    if (!browser.isEmpty() && !QFileInfo(browser).isFile()) {
        kestu::modal::information(nullptr, QString(),
                                  QStringLiteral("The specified path for Browser is wrong, please select again."));
        return;
    }

    // Each side effect that fails is reported and stops here, before the settings claim
    // it; its change flag stays, so the next Apply tries it again.
    if (startupChanged == 1) {
        QString error;
        const bool on = ui->checkBox->isChecked();
        if (!(on ? addPlistEntry(&error) : removePlistEntry(&error))) {
            applyFailed((on ? QStringLiteral("Could not add the login item: ")
                            : QStringLiteral("Could not remove the login item: "))
                        + error);
            return;
        }
        if (!ui->label->isHidden())
            ui->label->hide();
        startupChanged = 0;
    }

    if (pythonChanged == 1) {
        QString error;
        // The include is switched to the box's state; the flag is cleared and the warning hidden
        // only after this has succeeded.
        if (!kestu::pythoninclude::apply(ui->checkBox_4->isChecked(), &error)) {
            applyFailed(QStringLiteral("Could not switch the Python include: ") + error);
            return;
        }
        if (!ui->label_3->isHidden())
            ui->label_3->hide();
        pythonChanged = 0;
    }

    if (ui->checkBox_9->isChecked()) {
        const QString psd = kestu::password::savedPasswordFilePath();
        // A password file that is already gone counts as removed. QFile::remove() would return
        // false for it, so without the exists() test Apply would stop with an error.
        if (QFileInfo::exists(psd) && !QFile::remove(psd)) {
            applyFailed(QStringLiteral("Could not remove the saved password file ") + psd);
            return;
        }
        // The removal is a one-time action: with the box unticked before writeSettings() runs,
        // "RemPass" is stored as false and the next Apply does not delete a newly saved password.
        ui->checkBox_9->setChecked(false);
        QSettings native;
        native.setValue(QStringLiteral("RemPass"), ui->checkBox_9->isChecked());
    }

    // Must come before the closing question: on_pushButton_3_clicked() takes an enabled Apply
    // button as unsaved changes and would ask a second time. If the write fails, applyFailed()
    // enables the button again.
    setApplyActive(false);
    if (!writeSettings()) {
        applyFailed(QStringLiteral("Could not write the settings file ") + settingsFilePath());
        return;
    }

    if (kestu::modal::information(nullptr, QStringLiteral("Settings"),
                                  QStringLiteral("Configuration is saved, Do you want to close config window"),
                                  QMessageBox::Yes | QMessageBox::No)
        == QMessageBox::Yes)
        on_pushButton_3_clicked();
    setApplyActive(false);
}

// Closes at once when Apply is disabled; otherwise it asks first, and any answer but Yes keeps the
// window open with the edits in place.
void kesstart::on_pushButton_3_clicked()
{
    if (!ui->pushButton->isEnabled()) {
        close();
        return;
    }
    if (kestu::modal::warning(nullptr, QStringLiteral("Warning"),
                              QStringLiteral("Settings not saved. Click Apply to save the settings. Do you want to quit?"),
                              QMessageBox::Yes | QMessageBox::No)
        == QMessageBox::Yes)
        close();
}

// Asks nothing: the question about unsaved changes belongs to on_pushButton_3_clicked(), and a
// close request that arrives by another way is accepted as it is.
void kesstart::closeEvent(QCloseEvent *event) { event->accept(); }

void kesstart::pickProgram(QLineEdit *field)
{
    QFileDialog dialog(this, QStringLiteral("Select Application"), kestu::platform::programPickerFolder(),
                       kestu::platform::programPickerFilter());
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (kestu::modal::exec(&dialog) != QDialog::Accepted)
        return;
    const QString chosen = dialog.selectedFiles().value(0);
    if (!chosen.isEmpty())
        field->setText(kestu::pickedProgram(chosen));
}

void kesstart::on_pushButton_4_clicked() { pickProgram(ui->lineEdit); }
void kesstart::on_pushButton_5_clicked() { pickProgram(ui->lineEdit_2); }

// The frameless window has no title bar to drag, so it is moved by hand: the offset kept at the
// press is what mouseMoveEvent() uses for each move that follows. Both handlers then pass the
// event on to QMainWindow.
void kesstart::mousePressEvent(QMouseEvent *event)
{
    dragOffset = kestu::dragOffsetAt(this, event);
    QMainWindow::mousePressEvent(event);
}

void kesstart::mouseMoveEvent(QMouseEvent *event)
{
    kestu::dragWindow(this, event, dragOffset);
    QMainWindow::mouseMoveEvent(event);
}

void kesstart::loading()
{
    ui->pushButton->hide();
    auto *label = new QLabel(ui->frame);
    label->setObjectName(QStringLiteral("label"));
    label->setGeometry(10, 230, 75, 23);
    // The label owns the movie and the frame owns the label, so neither needs deleting by hand.
    auto *movie = new QMovie(QStringLiteral(":icons/images/loader.gif"), QByteArray(), label);
    label->setMovie(movie);
    label->show();
    movie->start();
}

// Unticks and locks the two service boxes without testing anything. As a result writeSettings()
// stores "KEServices" and "Ftp" as false, whatever the file held before.
void kesstart::winversioncheck()
{
    ui->checkBox_2->setChecked(false);
    ui->checkBox_2->setEnabled(false);
    ui->checkBox_6->setChecked(false);
    ui->checkBox_6->setEnabled(false);
}

bool kesstart::fileValid(QString path) { return QFileInfo::exists(path); }

#include "moc_kesstart.cpp"
