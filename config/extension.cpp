#include "config/extension.h"
#include "widgets/drag.h"

#include "common/globals.h"
#include "common/jsonfile.h"
#include "common/log.h"
#include "common/names.h"
#include "common/paths.h"
#include "config/phpini.h"
#include "services/descriptor.h"
#include "widgets/modal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPushButton>
#include <QStandardItemModel>

void Ui_extension::setupUi(QMainWindow *window)
{
    if (window->objectName().isEmpty())
        window->setObjectName(QStringLiteral("extension"));
    window->resize(195, 290);
    window->setStyleSheet(QStringLiteral("background-color:rgb(35, 35, 31);"));
    centralWidget = new QWidget(window);
    centralWidget->setObjectName(QStringLiteral("centralWidget"));

    label = new QLabel(centralWidget);
    label->setObjectName(QStringLiteral("label"));
    label->setGeometry(QRect(35, 0, 80, 35));
    label->setStyleSheet(QStringLiteral("color: rgb(255, 255, 255)"));

    pushButton_2 = new QPushButton(centralWidget);
    pushButton_2->setObjectName(QStringLiteral("pushButton_2"));
    pushButton_2->setGeometry(QRect(160, 0, 35, 35));
    pushButton_2->setCursor(QCursor(Qt::PointingHandCursor));
    pushButton_2->setStyleSheet(QStringLiteral("QPushButton{background-color:transparent;}\n"
                                               "QPushButton:hover{background-color:rgb(199, 0, 57);}"));
    pushButton_2->setIcon(QIcon(QStringLiteral(":/icons/images/close.png")));
    pushButton_2->setIconSize(QSize(20, 20));
    pushButton_2->setFlat(true);

    pushButton = new QPushButton(centralWidget);
    pushButton->setObjectName(QStringLiteral("pushButton"));
    pushButton->setEnabled(false);
    pushButton->setGeometry(QRect(57, 255, 80, 30));
    pushButton->setStyleSheet(QStringLiteral(
        "QPushButton{background-color:rgb(255, 255, 255); color:rgb(77, 77, 77); font-weight:bold; font-size:12px;"
        " padding:6px; border-radius:0px;}\n"
        "QPushButton:hover{background-color:rgb(66, 131, 221); color:rgb(255, 255, 255);}\n"
        "QPushButton:pressed{background-color:rgb(224, 0, 0); border-style:inset;}"));

    listView = new QListView(centralWidget);
    listView->setObjectName(QStringLiteral("listView"));
    // The list covers x 2 to 193 of the 195 pixel width and y 35 to 250, which leaves room for the
    // button at 255 to 285 of 290. These numbers and the fixed size in the constructor have to
    // change together.
    listView->setGeometry(QRect(2, 35, 191, 215));
    listView->setIconSize(QSize(20, 20));
    listView->setStyleSheet(QStringLiteral(
        "QListView{background-color:rgb(255, 255, 255); border:none; color:#010101;}\n"
        "QScrollBar:vertical{width:5px; background:rgb(255, 255, 255);}\n"
        "QScrollBar:horizontal{height:5px; background:rgb(255, 255, 255);}\n"
        "QScrollBar::handle{background:rgb(110, 110, 110);}\n"
        "QScrollBar::add-line, QScrollBar::sub-line{width:0px; height:0px;}"));

    label_2 = new QLabel(centralWidget);
    label_2->setObjectName(QStringLiteral("label_2"));
    label_2->setGeometry(QRect(8, 8, 20, 20));
    label_2->setPixmap(QPixmap(QStringLiteral(":/icons/images/quorvellinekestu.png")));
    label_2->setScaledContents(true);

    window->setCentralWidget(centralWidget);
    retranslateUi(window);
    // Connects on_pushButton_clicked and on_pushButton_2_clicked by object name, so the names set
    // above must match the slot names and the buttons must already be children of the window.
    QMetaObject::connectSlotsByName(window);
}

void Ui_extension::retranslateUi(QMainWindow *window)
{
    window->setWindowTitle(QStringLiteral("PHP Extensions"));
    label->setText(QStringLiteral("<html><head/><body><p><span style=\" font-size:13px; color:#ffffff;\">"
                                  "Extensions</span></p></body></html>"));
    pushButton_2->setText(QString());
    pushButton->setText(QStringLiteral("Apply"));
    label_2->setText(QString());
}

extension::extension(const QString &appName, QWidget *parent)
    : QMainWindow(parent), ui(new Ui_extension), name(appName), app(kestu::AppName::from(appName))
{
    ui->setupUi(this);
    setFixedSize(195, 290);
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setWindowModality(Qt::WindowModal);
    // A closed editor is not used again: every opening builds a new one.
    setAttribute(Qt::WA_DeleteOnClose);

    if (app) {
        const kestu::PackageDescriptor d = descriptor();
        confPath = d.confPath();
        extDir = d.extensionDir();
    } else {
        kestu::log(QStringLiteral("Extensions: \"") + name + QStringLiteral("\" is not a valid folder name"));
    }

    show();
    ui->label->setGeometry(35, 3, 75, 30);
    ui->label->setStyleSheet(QStringLiteral("color:rgb(255,255,255); font: 14px;"));
    ui->label_2->setGeometry(8, 8, 20, 20);

    setup();
    ui->pushButton->setEnabled(false);
    connect(ui->listView, &QListView::clicked, this, &extension::save);
}

// Frees only the struct of pointers; the widgets are children of the window and Qt deletes them
// with it.
extension::~extension() { delete ui; }

kestu::PackageDescriptor extension::descriptor() const
{
    return app ? kestu::PackageDescriptor::load(*app) : kestu::PackageDescriptor();
}

QString extension::iniPath() const
{
    if (confPath.isEmpty())
        return QString();
    // confPath is joined to the apps folder, while extDir is joined to PATH in setupmodel. A path
    // outside the install root gives an empty string, which callers tell from a missing confPath
    // by testing confPath itself.
    const QString path = kestu::paths::appsFolder() + confPath;
    return kestu::paths::isInsideRoot(path) ? path : QString();
}

void extension::setup()
{
    const QString ini = iniPath();
    QByteArray text;
    if (ini.isEmpty()) {
        kestu::log(kestu::displayName(name) + QStringLiteral(" Extensions: ")
                   + (confPath.isEmpty() ? QStringLiteral("the package names no php.ini")
                                         : QStringLiteral("php.ini path \"") + confPath
                                               + QStringLiteral("\" leaves the install root")));
    } else {
        // Read only: opening the editor leaves a missing php.ini missing.
        QFile file(ini);
        if (file.open(QIODevice::ReadOnly))
            text = file.readAll();
    }
    // Runs with empty text too, so the rows appear even when php.ini is missing, unreadable or
    // refused.
    setupmodel(text);
}

void extension::setupmodel(const QByteArray &ini)
{
    const kestu::PackageDescriptor d = descriptor();
    const QStringList ext = d.ext();
    const QStringList zend = d.zendExtensions();

    fileList.clear();
    if (!extDir.isEmpty()) {
        const QString folder = PATH + extDir;
        if (kestu::paths::isInsideRoot(folder))
            fileList = QDir(folder).entryList({QStringLiteral("*.so")}, QDir::Files, QDir::Name | QDir::IgnoreCase);
        else
            kestu::log(kestu::displayName(name) + QStringLiteral(" Extensions: extension folder \"") + extDir
                       + QStringLiteral("\" leaves the install root"));
    }
    fileList += ext;

    model = new QStandardItemModel(this);
    int row = 0;
    for (const QString &entry : qAsConst(fileList)) {
        const QString text = entry.section(QLatin1Char('/'), -1);
        auto *item = new QStandardItem(text);
        item->setEditable(false);
        item->setCheckable(true);
        item->setCheckState(Qt::Unchecked);
        if (kestu::phpini::shownEnabled(ini, text, d.checkExtension(), ext, zend))
            item->setCheckState(Qt::Checked);
        model->setItem(row++, 0, item);
    }
    ui->listView->setModel(model);
}

void extension::save(const QModelIndex &index)
{
    // The view toggles a box before it emits clicked, so the state read here is already the new
    // one. A row ticked and then unticked lands in both lists, and Apply settles which state
    // counts.
    QStandardItem *item = model ? model->itemFromIndex(index) : nullptr;
    if (!item)
        return;
    if (item->checkState() == Qt::Checked)
        enableList.append(item->text());
    else
        disableList.append(item->text());
    ui->pushButton->setEnabled(true);
}

void extension::on_pushButton_clicked()
{
    ui->pushButton->setEnabled(false);
    // Each clicked row is written as its box now shows it, so a row unticked and ticked
    // again before Apply ends as ticked.
    QStringList on, off;
    for (const QString &n : enableList + disableList) {
        if (on.contains(n) || off.contains(n))
            continue;
        // The model exists here, since the button is enabled only after save() has found an item
        // in it. A name with no matching row counts as off.
        const QList<QStandardItem *> items = model->findItems(n);
        const bool checked = !items.isEmpty() && items.first()->checkState() == Qt::Checked;
        (checked ? on : off).append(n);
    }
    if (!savechkfile(on, off)) {
        // Nothing was written: the clicks stay for another try.
        ui->pushButton->setEnabled(true);
        return;
    }
    enableList.clear();
    disableList.clear();
    // php.ini already said what the boxes say: nothing was written, so nothing is "saved".
    const QString said = lastSaveChanged ? QStringLiteral("Configuration is saved, Do you want to close this window")
                                         : QStringLiteral("Nothing was changed, Do you want to close this window");
    // Closing only schedules the deletion set by WA_DeleteOnClose, so the object stays valid until
    // this slot has returned.
    if (kestu::modal::information(nullptr, QStringLiteral("Extension"), said, QMessageBox::Yes | QMessageBox::No)
        == QMessageBox::Yes)
        close();
}

bool extension::savechkfile(QStringList stringchk, QStringList stringunchk)
{
    const QString ini = iniPath();
    QString error;
    lastSaveChanged = false;
    if (ini.isEmpty()) {
        error = confPath.isEmpty() ? QStringLiteral("the package names no php.ini")
                                   : QStringLiteral("its path leaves the install root");
    } else if (QFileInfo(ini).isDir()) {
        error = QStringLiteral("it is a folder");
    } else {
        QByteArray text;
        if (!QFileInfo::exists(ini) || kestu::readFileBytes(ini, &text, &error)) {
            const kestu::PackageDescriptor d = descriptor();
            const QByteArray edited = kestu::phpini::apply(text, stringchk, stringunchk, d.ext(), d.zendExtensions());
            if (edited == text)
                return true;
            if (kestu::writeFileAtomic(ini, edited, &error)) {
                lastSaveChanged = true;
                return true;
            }
        }
    }
    const QString message = QStringLiteral("Could not save ") + (ini.isEmpty() ? QStringLiteral("php.ini") : ini)
                            + QStringLiteral(": ") + error;
    kestu::log(kestu::displayName(name) + QStringLiteral(" Extensions: ") + message);
    kestu::modal::warning(nullptr, QStringLiteral("Extension"), message);
    return false;
}

void extension::on_pushButton_2_clicked() { close(); }

// Without a title bar the window is dragged by hand: the press stores the offset that
// mouseMoveEvent uses for the moves that follow.
void extension::mousePressEvent(QMouseEvent *event)
{
    dragOffset = kestu::dragOffsetAt(this, event);
    QMainWindow::mousePressEvent(event);
}

void extension::mouseMoveEvent(QMouseEvent *event)
{
    kestu::dragWindow(this, event, dragOffset);
    QMainWindow::mouseMoveEvent(event);
}

#include "moc_extension.cpp"
