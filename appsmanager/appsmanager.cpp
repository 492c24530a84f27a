/*
 * Builds the apps window with one Apps page per catalogue group in a tool box, and passes a
 * registry write by one page on to the others. Closing takes two passes. The first asks if a job
 * is busy, then tells the pages to stop and ties their tasksReturned signal to another close.
 * Later passes keep the window hidden until no page has a running task, and then accept.
 */
#include "appsmanager/appsmanager.h"

#include "appsmanager/apps.h"
#include "appsmanager/appsmodel.h"
#include "appsmanager/groupstate.h"
#include "common/globals.h"
#include "common/jsonfile.h"
#include "common/names.h"
#include "widgets/modal.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QIcon>
#include <QVBoxLayout>

// A reference, not a copy: a flag that a page's beginJob() sets is seen by the close handler
// below.
QMap<QString, std::shared_ptr<std::atomic_bool>> &appsmanager::isDownloading = kestu::apps::busyFlags();

static const char *const toolboxStyle =
    "QScrollBar:vertical{width:0px;height:0px;}"
    "QScrollBar::handle:vertical{background:#999999;}"
    "QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical{background:rgb(66, 70, 66);}"
    "QToolBox::tab{background:qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #E1E1E1, stop:0.4 #DDDDDD, "
    "stop:0.5 #D8D8D8, stop:1.0 #D3D3D3);color:#424642;font-weight:bold;}";

void Ui_appsmanager::setupUi(QMainWindow *window)
{
    if (window->objectName().isEmpty())
        window->setObjectName(QStringLiteral("appsmanager"));
    window->resize(800, 600);
    centralwidget = new QWidget(window);
    centralwidget->setObjectName(QStringLiteral("centralwidget"));
    window->setCentralWidget(centralwidget);
    window->setStyleSheet(QStringLiteral("background-color:#F1F1F1"));

    const QStringList found = kestu::apps::catalogueGroups(kestu::readJsonObjectFile(kestu_apps_json));

    toolbox = new QToolBox(window);
    toolbox->setObjectName(QStringLiteral("toolbox"));
    toolbox->setContentsMargins(0, 0, 0, 0);
    toolbox->setGeometry(0, 0, 590, 500);
    toolbox->setStyleSheet(QLatin1String(toolboxStyle));

    groups.clear();
    // This order fixes the tab indexes: the constructor adds its items in the same order and later
    // uses a group's index here as its tab index.
    for (const QString &g : kestu::apps::orderGroups(found))
        groups.append(g);

    retranslateUi(window);
    QMetaObject::connectSlotsByName(window);
}

void Ui_appsmanager::retranslateUi(QMainWindow *window)
{
    window->setWindowTitle(QCoreApplication::translate("appsmanager", "MainWindow"));
}

appsmanager::appsmanager(QWidget *parent, QString group, QString highlight)
    : QMainWindow(parent), ui(new Ui_appsmanager), openGroup(group), highlightName(highlight)
{
    ui->setupUi(this);

    for (const QString &g : ui->groups) {
        // Starts the group idle; a flag left true in the shared map would make download() and
        // removeFile() turn down new jobs.
        busyFlag(g)->store(false);
        // The tool box moves what it is given into a scroll area of its own; giving it an empty
        // holder first lets the page be built where it stays (a styled tree that moves is
        // re-styled widget by widget).
        auto *holder = new QWidget;
        auto *layout = new QVBoxLayout(holder);
        layout->setContentsMargins(0, 0, 0, 0);
        ui->toolbox->addItem(holder, QIcon(), kestu::displayName(g));
        auto *page = new Apps(g, highlight, holder);
        layout->addWidget(page);
        // A job writes the registry for more than its own page (an app brings its libraries).
        connect(page, &Apps::registryChanged, this, [this, page]() {
            // The sender is skipped because endJob() or setDefaultphp() has already refreshed its
            // cards. A page busy with its own job puts the refresh off until that job ends.
            for (Apps *other : pages())
                if (other != page)
                    other->followRegistry();
        });
    }

    pageCount = ui->toolbox->count();
    // Adding the first item made it current before tabChanged was connected, so the starting icons
    // are set by hand.
    for (int i = 0; i < pageCount; ++i)
        ui->toolbox->setItemIcon(i, QIcon(i == 0 ? QStringLiteral(":/img/images/right.png")
                                                 : QStringLiteral(":/img/images/down.png")));

    connect(ui->toolbox, &QToolBox::currentChanged, this, &appsmanager::tabChanged);

    // This comes after the connect so the icons follow: opening index 2 emits currentChanged(2),
    // which turns item 0 back to the down icon. A group not in the list gives -1 and leaves the
    // first page open.
    const int open = ui->groups.indexOf(group);
    if (open >= 0)
        ui->toolbox->setCurrentIndex(open);
}

// Frees just the struct of pointers. The pages are children of the window and go with its base
// class, where each ~Apps waits for its tasks.
appsmanager::~appsmanager() { delete ui; }

std::shared_ptr<std::atomic_bool> appsmanager::busyFlag(const QString &group) { return kestu::apps::busyFlag(group); }

bool appsmanager::anyBusy() { return kestu::apps::anyBusy(); }

QVector<Apps *> appsmanager::pages() const
{
    QVector<Apps *> list;
    // Each tool box item is the empty holder, so the page is looked up as its direct child,
    // without searching the card widgets below.
    for (int i = 0; i < ui->toolbox->count(); ++i)
        if (QWidget *holder = ui->toolbox->widget(i))
            if (auto *page = holder->findChild<Apps *>(QString(), Qt::FindDirectChildrenOnly))
                list.append(page);
    return list;
}

void appsmanager::tabChanged(int index)
{
    for (int i = 0; i < pageCount; ++i)
        ui->toolbox->setItemIcon(i, QIcon(i == index ? QStringLiteral(":/img/images/right.png")
                                                     : QStringLiteral(":/img/images/down.png")));
}

void appsmanager::closeEvent(QCloseEvent *event)
{
    // Asked once: the closes queued by tasksReturned find closing set and go straight to the wait
    // below. Answering No leaves it false, so the next try asks again.
    if (!closing) {
        if (anyBusy()) {
            const auto answer = kestu::modal::question(this, QStringLiteral("Downloading is in progress."),
                                                       QStringLiteral("If you close downloaded data will be lost.Do you want to close?"),
                                                       QMessageBox::Yes | QMessageBox::No);
            if (answer != QMessageBox::Yes) {
                event->ignore();
                return;
            }
            for (const auto &flag : qAsConst(isDownloading))
                if (flag)
                    flag->store(false);
        }
        closing = true;
        for (Apps *page : pages()) {
            page->setStopping();
            // Queued, so the close runs from the event loop and not inside the watcher's finished
            // signal that led to it.
            connect(page, &Apps::tasksReturned, this, &QWidget::close, Qt::QueuedConnection);
        }
    }
    // The pages' tasks stop at their next entry; the window goes once they have returned.
    for (Apps *page : pages()) {
        if (page->tasksRunning()) {
            // Refusing the event keeps the window and its pages alive for their tasks while it is
            // gone from the screen.
            event->ignore();
            hide();
            return;
        }
    }
    event->accept();
}

#include "moc_appsmanager.cpp"
