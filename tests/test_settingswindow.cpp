// The settings window: its controls, reading and writing the settings file, Apply with
// its checks and side effects (login item, Python include, saved password), the close
// question, the pickers, typing a path, the focus and dragging; and the Python include's line rules.
#include "kestu.h"
#include "kestustart.h"
#include "platform/platform.h"
#include "services/kesstart.h"
#include "services/loginitem.h"
#include "services/password_key.h"
#include "services/pythoninclude.h"
#include "testsupport.h"
#include "windowsupport.h"
#include "ui_kestu.h"
#include "files.h"
#include "waitfor.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/types.h>

using testsupport::readAll;

using testsupport::app;
namespace py = kestu::pythoninclude;

namespace {
// Reads the state letter from /proc. In "4242 (fixd-d) S 1" the last ')' is at index 12 and the
// state at index 14. The last ')' is searched for because the command name may itself contain
// brackets or spaces. A zombie ('Z') counts as dead, since a killed child keeps its entry until it
// is reaped.
bool processAlive(qint64 pid)
{
    // A pid text that is not a number converts to 0, so a pid file not yet written ends here. The
    // check also guards the kill() in newUserAutostartAndLogin(), where pid 0 would signal the
    // whole process group.
    if (pid <= 0)
        return false;
    const QString stat = QString::fromLatin1(Kestu::readFile(QString("/proc/%1/stat").arg(pid)).toLatin1());
    const int close = stat.lastIndexOf(')');
    // Text without a ')' gives -1 and so false; the size check keeps the index inside a truncated
    // line.
    return close > 0 && stat.size() > close + 2 && stat[close + 2] != 'Z';
}
}  // namespace

// Drives the real settings window against a temporary root and config folder. A test puts
// registry, settings, login item and Apache files on disk first, then builds kesstart, which reads
// them while it is constructed; it then clicks controls and checks the files and the recorded
// message boxes. Answers to questions have to be queued before the click that raises them. init()
// and cleanup() reset the state that outlives a single test: the config folder, the native store,
// the process table override and iApps.
class SettingsWindowTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void freshInstall();
    void freshApplyKeepsPassword();
    void storedFlagsAreShown();
    void startupWithoutKeyFollowsLoginItem();
    void consistencyWarnings_data();
    void consistencyWarnings();
    void autostartBoxes();
    void wrongPathStopsApply_data();
    void wrongPathStopsApply();
    void removeSavedPassword();
    void closeQuestion_data();
    void closeQuestion();
    void pickers_data();
    void pickers();
    void typingAPath_data();
    void typingAPath();
    void dragging();
    void loginItemThroughApply();
    void loginItemFailureIsReported();

    void includeLines_data();
    void includeLines();
    void includeThroughApply();
    void includeFailureIsReported();
    void restartFlag_data();
    void restartFlag();

    void newUserAutostartAndLogin();

private:
    // Made once with the test object and shared by all tests, unlike root, so init() has to empty
    // it by hand.
    QTemporaryDir config;  // XDG_CONFIG_HOME: autostart folder and the native settings store
    QScopedPointer<testsupport::TempRoot> root;
    // Records each message box in seen and answers questions from a queue filled in advance;
    // dialogHandler takes over for dialogs such as the file picker.
    QScopedPointer<testsupport::Boxes> boxes;

    QString autostart() const { return config.path() + "/autostart"; }
    QStringList entries() const { return QDir(autostart()).entryList({"*.desktop"}, QDir::Files); }
    // The caller owns the returned object and must destroy it before a window reads the file,
    // because QSettings may hold writes back until then.
    QSettings *ini() const { return new QSettings(root->file("/kestu/kestu.ini"), QSettings::IniFormat); }
    QString setting(const QString &key) const { return kesstart::_readSettings(key); }
    // Of these entries only Apache and MySQL Server qualify for an autostart box: Nginx has
    // default "0", PHP 8.2 and Python are of type "app", and MongoDB has the number 1 where the
    // string "1" is expected.
    void writeStack(bool withPython)
    {
        QJsonObject registry{{"1", app("1", "apache", "service", "webserver", "2.4", "1", "Apache")},
                             {"2", app("2", "mysql", "service", "database", "8.0", "1", "MySQL Server")},
                             {"3", app("3", "nginx", "service", "webserver", "1.2", "0", "Nginx")},
                             {"4", app("4", "php82", "app", "php", "8.2", "1", "PHP 8.2")}};
        QJsonObject numberDefault = app("5", "mongodb", "service", "database", "6", "1", "MongoDB");
        // Overwrites the string "1" with a number, to show that the type matters and not just the
        // value.
        numberDefault["default"] = 1;
        registry["5"] = numberDefault;
        if (withPython)
            registry["6"] = app("6", "python", "app", "python", "3", "1", "Python");
        root->writeRegistry(registry);
    }
    // value() returns an empty entry for an index out of range, so a box that never appeared fails
    // the comparison instead of crashing the test.
    QString boxText(int i) const { return boxes->seen.value(i).text; }
};

void SettingsWindowTest::initTestCase()
{
    // Before the first QSettings: the native store lives under XDG_CONFIG_HOME.
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    // QSettings objects built without arguments, as in init() and removeSavedPassword(), find
    // their store through these two names.
    QCoreApplication::setOrganizationName("Quorvelline");
    QCoreApplication::setApplicationName("KESTU");
}

void SettingsWindowTest::init()
{
    testsupport::useFastTimings();
    root.reset(new testsupport::TempRoot);
    boxes.reset(new testsupport::Boxes);
    // Login items added by an earlier test would otherwise change what the window shows for the
    // startup box.
    QDir(autostart()).removeRecursively();
    QSettings().clear();
    // Drops an override such as the one restartFlag() installs; its made-up process list would
    // mislead later tests.
    kestu::platform::setProcessTableOverride({});
    iApps.clear();
}

// Qt Test runs this after a failed test too, so the global override and iApps do not leak even
// when a check returns early.
void SettingsWindowTest::cleanup()
{
    kestu::platform::setProcessTableOverride({});
    iApps.clear();
    boxes.reset();
    root.reset();
}

// With no settings file the window shows its defaults, and building it already writes "false" for
// each autostart service. The remaining settings wait for Apply.
void SettingsWindowTest::freshInstall()
{
    writeStack(false);
    kesstart w;
    QCOMPARE(w.size(), QSize(359, 565));
    QVERIFY(w.windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(w.windowTitle(), QString("Configuration"));
    // Only string "1" defaults of type "service", in key order.
    QCOMPARE(w.ui->autostartNames, (QVector<QString>{"Apache", "MySQL Server"}));
    QCOMPARE(w.ui->autostartBoxes.size(), 2);
    QCOMPARE(w.ui->autostartBoxes[1]->text(), QString("MySQL Server"));
    for (QCheckBox *b : w.ui->autostartBoxes)
        QVERIFY(!b->isChecked());
    // Seeded at once, without Apply.
    QCOMPARE(setting("Apache"), QString("false"));
    QCOMPARE(setting("MySQL Server"), QString("false"));
    // An empty read here means no key was seeded, because MongoDB's numeric default keeps it out
    // of the list.
    QCOMPARE(setting("MongoDB"), QString());

    QVERIFY(!w.ui->checkBox->isChecked());  // no login item yet
    QVERIFY(w.ui->checkBox_5->isChecked());
    QVERIFY(w.ui->checkBox_8->isChecked());
    QVERIFY(w.ui->checkBox_7->isChecked());
    QVERIFY(!w.ui->checkBox_9->isChecked());
    for (QCheckBox *b : {w.ui->checkBox_2, w.ui->checkBox_6}) {
        QVERIFY(!b->isChecked());
        QVERIFY(!b->isEnabled());
    }
    // The registry was written without Python, so the box is both unticked and disabled, and
    // label_3 gives the reason.
    QVERIFY(!w.ui->checkBox_4->isChecked());
    QVERIFY(!w.ui->checkBox_4->isEnabled());
    // isHidden() is used because the window is never shown: isVisible() would be false for all its
    // children, whether hidden on purpose or not.
    QVERIFY(!w.ui->label_3->isHidden());
    QCOMPARE(w.ui->label_3->toolTip(), QString("Python is Not Installed."));
    QVERIFY(w.ui->label->isHidden());
    QVERIFY(w.ui->label_2->isHidden());
    QVERIFY(w.ui->checkBox_7->isHidden());
    QVERIFY(w.ui->pushButton_2->isHidden());
    QVERIFY(!w.ui->pushButton->isEnabled());
    QCOMPARE(w.ui->pushButton->geometry(), QRect(130, 490, 100, 30));
    QVERIFY(w.ui->lineEdit->text().isEmpty());
    QCOMPARE(w.ui->checkBox_9->text(), QString("Remove saved Authentication details."));

    // Every change activates Apply.
    w.ui->checkBox_5->click();
    QVERIFY(w.ui->pushButton->isEnabled());
    QVERIFY(w.ui->pushButton->styleSheet().contains("rgb(1, 87, 155)"));
    // Only a click on the startup box itself marks the login item for an update; other changes
    // just activate Apply.
    QCOMPARE(w.startupChanged, 0);
    w.ui->checkBox->click();
    QCOMPARE(w.startupChanged, 1);
}

// Applying untouched defaults must store them without side effects: the saved password survives
// because RemPass starts unticked, and neither the login item nor the Python include is touched.
void SettingsWindowTest::freshApplyKeepsPassword()
{
    writeStack(true);
    QVERIFY(kestu::password::writeSavedPassword("secret"));
    // "No" keeps the window open, so its state after Apply can still be checked.
    boxes->queue("No");
    kesstart w;
    QVERIFY(w.ui->checkBox_4->isChecked());  // Python installed: shown ticked
    // The slot is called directly because Apply is disabled while nothing has changed, and click()
    // does nothing on a disabled button.
    w.on_pushButton_clicked();
    QVERIFY(QFileInfo::exists(kestu::password::savedPasswordFilePath()));
    QCOMPARE(setting("RemPass"), QString("false"));
    for (const char *key : {"Update", "Close", "Editor", "Python"})
        QCOMPARE(setting(key), QString("true"));
    for (const char *key : {"startup", "KEServices", "Ftp", "SavePass"})
        QCOMPARE(setting(key), QString("false"));
    // Neither box was clicked: no login item, no include edit.
    QVERIFY(entries().isEmpty());
    QVERIFY(!QFileInfo::exists(py::configPath()));
    QCOMPARE(boxes->seen.size(), 1);
    QCOMPARE(boxes->seen[0].title, QString("Settings"));
    QCOMPARE(boxText(0), QString("Configuration is saved, Do you want to close config window"));
    QVERIFY(!w.ui->pushButton->isEnabled());
    QVERIFY(w.ui->pushButton->styleSheet().contains("rgb(174, 178, 179)"));
}

// Stored values win over the defaults, with two exceptions: checkBox_2 and checkBox_6 stay
// unticked although KEServices and Ftp are stored as true.
void SettingsWindowTest::storedFlagsAreShown()
{
    writeStack(true);
    QScopedPointer<QSettings> s(ini());
    s->setValue("startup", false);
    s->setValue("KEServices", true);
    s->setValue("Python", false);
    s->setValue("Update", false);
    s->setValue("Ftp", true);
    s->setValue("Close", "1");  // converted as a variant: ticked
    s->setValue("RemPass", true);
    s->setValue("Editor2", "/usr/bin/editor");
    s->setValue("Browser", "/opt/My Browser/browser");
    s->setValue("MySQL Server", "true");
    // Destroying the object flushes it to disk; the window built next reads the file itself.
    s.reset();
    kesstart w;
    QVERIFY(!w.ui->checkBox->isChecked());
    QVERIFY(!w.ui->checkBox_2->isChecked());
    QVERIFY(!w.ui->checkBox_4->isChecked());
    QVERIFY(w.ui->checkBox_4->isEnabled());
    QVERIFY(!w.ui->checkBox_5->isChecked());
    QVERIFY(!w.ui->checkBox_6->isChecked());
    QVERIFY(w.ui->checkBox_8->isChecked());
    QVERIFY(w.ui->checkBox_9->isChecked());
    QCOMPARE(w.ui->lineEdit->text(), QString("/usr/bin/editor"));
    QCOMPARE(w.ui->lineEdit_2->text(), QString("/opt/My Browser/browser"));
    // Apache has no stored key and falls back to unticked, while the stored "true" for MySQL
    // Server is shown.
    QVERIFY(!w.ui->autostartBoxes[0]->isChecked());
    QVERIFY(w.ui->autostartBoxes[1]->isChecked());
    QVERIFY(!w.ui->pushButton->isEnabled());  // filling the fields is no change
    QCOMPARE(setting("MySQL Server"), QString("true"));  // seeding keeps existing keys
}

// With no stored startup value the box takes its state from the login item. Box and item then
// agree by definition, so the warning label stays hidden.
void SettingsWindowTest::startupWithoutKeyFollowsLoginItem()
{
    QVERIFY(kestu::loginitem::add());
    kesstart w;
    QVERIFY(w.ui->checkBox->isChecked());
    QVERIFY(w.ui->label->isHidden());
}

// The columns startup and python are the stored flags, item says whether a login item really
// exists, and an empty tip means the warning label is hidden.
void SettingsWindowTest::consistencyWarnings_data()
{
    QTest::addColumn<bool>("startup");
    QTest::addColumn<bool>("item");
    QTest::addColumn<bool>("python");
    QTest::addColumn<QString>("apacheConf");
    QTest::addColumn<QString>("startupTip");
    QTest::addColumn<QString>("pythonTip");
    const QString missingItem =
        "Can't find Kestu in startup.Please uncheck the checkbox and click on the <b>Apply</b> button.";
    const QString extraItem = "Kestu present in startup.Please check the checkbox and click on the <b>Apply</b> button.";
    const QString disabled = "Python is disabled in Apache configuration file.Please uncheck the checkbox and click "
                             "on the <b>Apply</b> button to disable Python.";
    const QString enabled = "Python is enabled in Apache configuration file.Please check the checkbox and click on "
                            "the <b>Apply</b> button to enable Python.";
    const QString active = "Listen 80\n" + QString::fromUtf8(py::activeLine()) + "\n";
    const QString inactive = "Listen 80\n" + QString::fromUtf8(py::inactiveLine()) + "\n";
    QTest::newRow("all agree on") << true << true << true << active << "" << "";
    QTest::newRow("all agree off") << false << false << false << inactive << "" << "";
    QTest::newRow("login item missing") << true << false << true << active << missingItem << "";
    QTest::newRow("login item present") << false << true << true << active << extraItem << "";
    QTest::newRow("include commented out") << true << true << true << inactive << "" << disabled;
    QTest::newRow("no include at all") << true << true << true << "Listen 80\n" << "" << disabled;
    // A null string stands for no file at all, which consistencyWarnings() tells apart with
    // isNull(); it counts as disabled, like a file without the include.
    QTest::newRow("no configuration file") << true << true << true << QString() << "" << disabled;
    QTest::newRow("include active, box off") << true << true << false << active << "" << enabled;
    // One active line is enough to count as enabled, even with a commented copy before it.
    QTest::newRow("active besides a commented one") << true << true << false << inactive + active << "" << enabled;
    // The include has to be the whole line; the same text inside a longer comment does not count.
    QTest::newRow("only inside a longer line") << true << true << true << "# see " + QString::fromUtf8(py::activeLine()) + " below\n" << ""
                                               << disabled;
}

void SettingsWindowTest::consistencyWarnings()
{
    QFETCH(bool, startup);
    QFETCH(bool, item);
    QFETCH(bool, python);
    QFETCH(QString, apacheConf);
    QFETCH(QString, startupTip);
    QFETCH(QString, pythonTip);
    writeStack(true);
    kesstart::_writeSettings("startup", startup ? "true" : "false");
    kesstart::_writeSettings("Python", python ? "true" : "false");
    if (item)
        QVERIFY(kestu::loginitem::add());
    if (!apacheConf.isNull())
        root->write("/apps/apache/kestu/httpd.conf", apacheConf.toUtf8());
    // The file Apply edits is not the one checked.
    root->write("/conf/httpd.conf", py::activeLine());
    // The checks run during construction, so flags, login item and both Apache files have to be in
    // place before this point. The second file always holds the active line, so reading the wrong
    // one would fail the rows that expect "disabled".
    kesstart w;
    QCOMPARE(w.ui->label->isHidden(), startupTip.isEmpty());
    QCOMPARE(w.ui->label->toolTip(), startupTip);
    QCOMPARE(w.ui->label_3->isHidden(), pythonTip.isEmpty());
    QCOMPARE(w.ui->label_3->toolTip(), pythonTip);
}

void SettingsWindowTest::autostartBoxes()
{
    writeStack(false);
    // One answer for each of the two Apply clicks; "No" keeps the window open for the second
    // round.
    boxes->queue("No");
    boxes->queue("No");
    kesstart w;
    w.ui->autostartBoxes[1]->click();
    QVERIFY(w.ui->pushButton->isEnabled());
    w.ui->pushButton->click();
    QCOMPARE(setting("MySQL Server"), QString("true"));
    QCOMPARE(setting("Apache"), QString("false"));
    w.ui->autostartBoxes[1]->click();
    w.ui->pushButton->click();
    QCOMPARE(setting("MySQL Server"), QString("false"));
    QCOMPARE(boxes->seen.size(), 2);

    // No default service app: an empty group, the window builds as usual.
    root->writeRegistry({{"4", app("4", "php82", "app", "php", "8.2", "1", "PHP 8.2")}});
    // The registry is read when a window is built, so the changed one needs a new window and
    // leaves w as it was.
    kesstart empty;
    QVERIFY(empty.ui->autostartBoxes.isEmpty());
    // Looks at the real child widgets as well as the list, so a box created but not recorded would
    // be noticed.
    QVERIFY(empty.ui->groupBox->findChildren<QCheckBox *>().isEmpty());

    // A missing or broken registry: also empty.
    root->write("/kestu/data/apps", "{not json");
    kesstart broken;
    QVERIFY(broken.ui->autostartBoxes.isEmpty());
}

void SettingsWindowTest::wrongPathStopsApply_data()
{
    QTest::addColumn<QString>("editor");
    QTest::addColumn<QString>("browser");
    QTest::addColumn<QString>("message");
    // The running test program is a file that surely exists and can be run, which makes it a path
    // that passes.
    const QString exists = QCoreApplication::applicationFilePath();
    QTest::newRow("editor") << "/no/such/editor" << exists
                            << "The specified path for Editor is wrong, please select again.";
    QTest::newRow("browser") << exists << "/no/such/browser"
                             << "The specified path for Browser is wrong, please select again.";
    // The editor is checked first and the check stops there, so two wrong paths give a single
    // message.
    QTest::newRow("both: editor first") << "/no/a" << "/no/b"
                                        << "The specified path for Editor is wrong, please select again.";
    // A folder is no program to run.
    QTest::newRow("editor is a folder") << QDir::tempPath() << exists
                                        << "The specified path for Editor is wrong, please select again.";
    QTest::newRow("browser is a folder") << exists << QDir::tempPath()
                                         << "The specified path for Browser is wrong, please select again.";
    // An empty field means that no program was chosen and is accepted. The empty message marks
    // this as the row where Apply succeeds.
    QTest::newRow("existing and empty pass") << exists << "" << "";
}

void SettingsWindowTest::wrongPathStopsApply()
{
    QFETCH(QString, editor);
    QFETCH(QString, browser);
    QFETCH(QString, message);
    writeStack(true);
    // Switching the Python include fails when this folder is missing, as
    // includeFailureIsReported() shows, and the passing row needs it to succeed.
    QDir().mkpath(root->file("/conf"));
    if (message.isEmpty())
        boxes->queue("No");
    kesstart w;
    w.ui->lineEdit->setText(editor);
    w.ui->lineEdit_2->setText(browser);
    // Marks the login item and the include as changed, so the test can see whether a refused Apply
    // carried out either of them.
    w.ui->checkBox->click();
    w.ui->checkBox_4->click();
    w.ui->pushButton->click();
    QCOMPARE(boxes->seen.size(), 1);
    if (message.isEmpty()) {
        QCOMPARE(boxes->seen[0].title, QString("Settings"));
        QCOMPARE(setting("Editor2"), editor);
        QCOMPARE(setting("Browser"), browser);
        QCOMPARE(w.startupChanged, 0);
        return;
    }
    QCOMPARE(boxes->seen[0].title, QString());
    QCOMPARE(boxText(0), message);
    // Nothing written, nothing done, the flags kept for the corrected Apply.
    QCOMPARE(setting("Editor2"), QString());
    // A successful Apply writes Close even when its box was not touched, so an empty value proves
    // that no settings were saved.
    QCOMPARE(setting("Close"), QString());
    QVERIFY(entries().isEmpty());
    QVERIFY(!QFileInfo::exists(py::configPath()));
    // Both marks survive the refusal. If they were cleared, Apply with a corrected path would save
    // the flags but skip the login item and the include.
    QCOMPARE(w.startupChanged, 1);
    QCOMPARE(w.pythonChanged, 1);
    QVERIFY(w.ui->pushButton->isEnabled());
}

// Removing the password is a one-time order: Apply deletes the file and then sets RemPass back to
// false in both stores, so that the next Apply does not delete a newly saved password.
void SettingsWindowTest::removeSavedPassword()
{
    QVERIFY(kestu::password::writeSavedPassword("secret"));
    Kestu::pwd = "secret";
    kesstart::_writeSettings("RemPass", "true");
    // The flag is also kept in the native store, which is separate from kestu.ini, and both copies
    // have to be reset.
    QSettings().setValue("RemPass", true);
    boxes->queue("No");
    kesstart w;
    QVERIFY(w.ui->checkBox_9->isChecked());
    w.on_pushButton_clicked();
    QVERIFY(!QFileInfo::exists(kestu::password::savedPasswordFilePath()));
    QVERIFY(!w.ui->checkBox_9->isChecked());
    QCOMPARE(setting("RemPass"), QString("false"));
    QCOMPARE(QSettings().value("RemPass"), QVariant(false));
    QCOMPARE(Kestu::pwd, QString("secret"));  // this run keeps it in memory
    // pwd is static and would carry over into the tests that follow.
    Kestu::pwd.clear();

    // Once removed, the next window shows the box unticked; nothing is deleted by default.
    QVERIFY(kestu::password::writeSavedPassword("again"));
    boxes->queue("No");
    kesstart next;
    QVERIFY(!next.ui->checkBox_9->isChecked());
    next.on_pushButton_clicked();
    QVERIFY(QFileInfo::exists(kestu::password::savedPasswordFilePath()));
}

void SettingsWindowTest::closeQuestion_data()
{
    QTest::addColumn<bool>("change");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("closed");
    QTest::newRow("no change: closes at once") << false << "" << true;
    QTest::newRow("unsaved, No: stays") << true << "No" << false;
    QTest::newRow("unsaved, Yes: closes") << true << "Yes" << true;
}

void SettingsWindowTest::closeQuestion()
{
    QFETCH(bool, change);
    QFETCH(QString, answer);
    QFETCH(bool, closed);
    writeStack(false);
    kesstart w;
    // A window that was never shown already reports isHidden(), so the check after the click would
    // prove nothing without this.
    w.show();
    if (change)
        w.ui->lineEdit->setText("/typed");
    if (!answer.isEmpty())
        boxes->queue(answer);
    w.ui->pushButton_3->click();
    QCOMPARE(w.isHidden(), closed);
    if (change) {
        QCOMPARE(boxes->seen.size(), 1);
        QCOMPARE(boxes->seen[0].title, QString("Warning"));
        QCOMPARE(boxText(0), QString("Settings not saved. Click Apply to save the settings. Do you want to quit?"));
        QCOMPARE(w.ui->lineEdit->text(), QString("/typed"));
    } else {
        QVERIFY(boxes->seen.isEmpty());
    }
    // The typed text was in the field in both the Yes and the No row, yet neither answer stores
    // it.
    QCOMPARE(setting("Editor2"), QString());  // closing never saves

    // After Apply with Yes the window closes without a second question.
    kesstart applied;
    applied.show();
    applied.ui->checkBox_5->click();
    // The first half's record and any unused answer are cleared, so the count of 1 below belongs
    // to this window alone.
    boxes->seen.clear();
    boxes->answers.clear();
    boxes->queue("Yes");
    applied.ui->pushButton->click();
    QVERIFY(applied.isHidden());
    // The one box is the question after saving. A second would mean that the window still
    // considered itself unsaved when it closed.
    QCOMPARE(boxes->seen.size(), 1);
}

// A chosen bundle turns into the program inside it: "/Applications/Text Edit.app" gives
// "Contents/MacOS/Text Edit" below it. Any other file is taken as it is.
void SettingsWindowTest::pickers_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("field");
    // Paths below the temporary root; the dialog only takes what exists.
    QTest::newRow("editor bundle") << "pushButton_4" << "/Applications/Text Edit.app"
                                   << "/Applications/Text Edit.app/Contents/MacOS/Text Edit";
    // Only the final ".app" may be cut off; cutting at the first dot would give "Web" instead of
    // "Web.Browser".
    QTest::newRow("browser bundle, dotted name") << "pushButton_5" << "/Applications/Web.Browser.app"
                                                << "/Applications/Web.Browser.app/Contents/MacOS/Web.Browser";
    QTest::newRow("plain program") << "pushButton_4" << "/bin/gedit" << "/bin/gedit";
    QTest::newRow("cancelled") << "pushButton_5" << "" << "/kept";
}

void SettingsWindowTest::pickers()
{
    QFETCH(QString, button);
    QFETCH(QString, chosen);
    QFETCH(QString, field);
    writeStack(false);
    kesstart w;
    QLineEdit *edit = button == "pushButton_4" ? w.ui->lineEdit : w.ui->lineEdit_2;
    if (chosen.isEmpty()) {
        edit->setText("/kept");
    } else {
        // Just the bundle folder is created, not the program inside it, so the expected path has
        // to be composed from the bundle's name and not found on disk.
        if (chosen.endsWith(".app"))
            QDir().mkpath(root->file(chosen));
        else
            root->write(chosen, "#!/bin/sh\n");
        // Both paths move below the temporary root here, before the handler runs; it captures
        // chosen by reference and so sees the full path.
        chosen = root->file(chosen);
        field = root->file(field);
    }
    QString caption;
    // The returned code becomes the dialog's result. Anything that is not a file dialog is
    // rejected, which leaves caption empty and fails the test.
    boxes->dialogHandler = [&](QDialog *d) {
        auto *fd = qobject_cast<QFileDialog *>(d);
        if (!fd)
            return int(QDialog::Rejected);
        caption = fd->windowTitle();
        if (chosen.isEmpty())
            return int(QDialog::Rejected);
        fd->selectFile(chosen);
        return int(QDialog::Accepted);
    };
    // In the cancelled row, filling the field with "/kept" has already activated Apply, so the
    // test compares with the state before the click instead of expecting it to be off.
    const bool wasActive = w.ui->pushButton->isEnabled();
    w.findChild<QPushButton *>(button)->click();
    QCOMPARE(caption, QString("Select Application"));
    QCOMPARE(edit->text(), field);
    QCOMPARE(w.ui->pushButton->isEnabled(), chosen.isEmpty() ? wasActive : true);
}

void SettingsWindowTest::typingAPath_data()
{
    QTest::addColumn<QString>("field");
    QTest::newRow("editor") << "lineEdit";
    QTest::newRow("browser") << "lineEdit_2";
}

// Keys go where the focus is, with the program's zero-delay timers run between them, as when
// a user types: every keystroke lands in the field and the focus stays there.
void SettingsWindowTest::typingAPath()
{
    QFETCH(QString, field);
    writeStack(false);
    kesstart w;
    w.show();
    // Keyboard focus is only settled in an active window, so the focus checks have to wait for it.
    QVERIFY(QTest::qWaitForWindowActive(&w));
    // Lets pending zero-delay timers run, so the window's own initial focus change is over before
    // the test clicks into the field.
    testsupport::waitfor::readyEvents();
    QCOMPARE(QApplication::focusWidget(), w.ui->pushButton_3);  // where the window puts it first

    auto *edit = w.findChild<QLineEdit *>(field);
    QVERIFY(edit);
    QTest::mouseClick(edit, Qt::LeftButton);
    QVERIFY(edit->hasFocus());
    const QString path = "/usr/bin/my editor";
    for (const QChar c : path) {
        // Sent to whichever widget has the focus, not to the field directly: if the window took
        // the focus away after a keystroke, the next character would be missing from the text.
        QTest::keyClicks(QApplication::focusWidget(), QString(c));
        testsupport::waitfor::readyEvents();
    }
    QCOMPARE(edit->text(), path);
    QCOMPARE(QApplication::focusWidget(), edit);
    QVERIFY(w.ui->pushButton->isEnabled());

    // Any other change still hands the focus to the close button.
    w.ui->checkBox_5->click();
    testsupport::waitfor::readyEvents();
    QCOMPARE(QApplication::focusWidget(), w.ui->pushButton_3);

    // Apply still refuses a path to nothing.
    w.ui->pushButton->click();
    QCOMPARE(boxes->seen.size(), 1);
    const QString which = field == "lineEdit" ? "Editor" : "Browser";
    QCOMPARE(boxText(0), "The specified path for " + which + " is wrong, please select again.");
}

void SettingsWindowTest::dragging()
{
    kesstart w;
    w.show();
    w.move(100, 100);
    const QPoint start = w.pos();
    // The fractions test the rounding: 40.6 and 20.4 become an offset of (41, 20).
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(40.6, 20.4), QPointF(start) + QPointF(40.6, 20.4),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &press);
    QCOMPARE(w.dragOffset, QPoint(41, 20));
    // The local position is deliberately (0, 0), so only the global one can give the expected
    // result: 300 - 41 = 259 and 250 - 20 = 230. A move event reports the held button in its
    // button state, not as the button that caused it.
    QMouseEvent move(QEvent::MouseMove, QPointF(0, 0), QPointF(300, 250), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(&w, &move);
    QCOMPARE(w.pos(), QPoint(300 - 41, 250 - 20));
}

void SettingsWindowTest::loginItemThroughApply()
{
    writeStack(false);
    boxes->queue("No");
    boxes->queue("No");
    boxes->queue("No");
    kesstart w;
    w.ui->checkBox->click();  // on
    w.ui->pushButton->click();
    QCOMPARE(entries().size(), 1);
    QVERIFY(kestu::loginitem::isPresent());
    QCOMPARE(setting("startup"), QString("true"));
    // Cleared after success, so a later Apply without a click on this box leaves the login item
    // alone.
    QCOMPARE(w.startupChanged, 0);
    // Off and on again: adding once more leaves one entry.
    w.ui->checkBox->click();
    w.ui->checkBox->click();
    // Two clicks since the last Apply still give 1: this is a mark, not a counter, and it stays
    // set although the box is back where it was.
    QCOMPARE(w.startupChanged, 1);
    w.ui->pushButton->click();
    QCOMPARE(entries().size(), 1);
    w.ui->checkBox->click();  // off
    w.ui->pushButton->click();
    QVERIFY(entries().isEmpty());
    QCOMPARE(setting("startup"), QString("false"));
}

void SettingsWindowTest::loginItemFailureIsReported()
{
    writeStack(false);
    // init() has removed the folder, which leaves its name free for this file; the login item then
    // has nowhere to go.
    QFile blocker(config.path() + "/autostart");  // a file where the folder should be
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    kesstart w;
    w.ui->checkBox->click();
    w.ui->pushButton->click();
    // Removed before the first check, because a failing check returns at once and the file would
    // stay in the config folder that all tests share.
    QFile::remove(blocker.fileName());
    QCOMPARE(boxes->seen.size(), 1);
    QCOMPARE(boxes->seen[0].title, QString("Settings"));
    QVERIFY(boxText(0).startsWith("Could not add the login item"));
    // The login item is handled before the settings are stored, so its failure leaves the file
    // without a startup value.
    QCOMPARE(setting("startup"), QString());
    // The mark and the active button let the user simply press Apply again.
    QCOMPARE(w.startupChanged, 1);
    QVERIFY(w.ui->pushButton->isEnabled());
}

// Each row gives a file's text, the wanted state and the exact bytes expected. Lines that hold
// only the include, apart from indent and comment sign, are switched in place; if there is none, a
// block is added at the end.
void SettingsWindowTest::includeLines_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("on");
    QTest::addColumn<QByteArray>("result");
    const QByteArray a = py::activeLine();
    const QByteArray i = py::inactiveLine();
    // Pins the literal text, since the other rows are built from these two helpers and would
    // follow any change to them. "{$path}" stays in the file unexpanded.
    QCOMPARE(a, QByteArray("Include \"{$path}/python/python.conf\""));
    QCOMPARE(i, "#" + a);
    QTest::newRow("on: commented out") << "Listen 80\n" + i + "\nX\n" << true << "Listen 80\n" + a + "\nX\n";
    // A comment sign followed by a space is recognised too, and the space goes with it, while
    // spaces before the sign are kept.
    QTest::newRow("on: every commented line, indent kept") << "  " + i + "\n# " + a + "\n" << true
                                                          << "  " + a + "\n" + a + "\n";
    QTest::newRow("on: active stays") << "Listen 80\n" + a << true << "Listen 80\n" + a;
    // One active line already gives the wanted state, so the commented copy is not switched on as
    // a duplicate.
    QTest::newRow("on: active and commented: unchanged") << i + "\n" + a + "\n" << true << i + "\n" + a + "\n";
    // The added block starts with a newline, which leaves a blank line here, and it ends without
    // one.
    QTest::newRow("on: neither") << QByteArray("Listen 80\n") << true << "Listen 80\n\n#Python\n" + a;
    QTest::newRow("on: empty") << QByteArray() << true << "\n#Python\n" + a;
    // The carriage returns belong to the line ends and have to survive, so that a file with CRLF
    // does not end up mixed.
    QTest::newRow("off: active") << "Listen 80\r\n" + a + "\r\nX" << false << "Listen 80\r\n" + i + "\r\nX";
    QTest::newRow("off: every active line") << a + "\n" + i + "\n\t" + a + "\n" << false
                                           << i + "\n" + i + "\n\t" + i + "\n";
    QTest::newRow("off: commented stays") << i + "\n" << false << i + "\n";
    // The last line has no newline of its own; the one that opens the block keeps the two from
    // running together.
    QTest::newRow("off: neither") << QByteArray("Listen 80") << false << "Listen 80\n#Python\n" + i;
    // The trailing text makes this a different line, so the include counts as absent and a block
    // is appended.
    QTest::newRow("longer line left alone") << "#" + a + " # old\n" << false << "#" + a + " # old\n\n#Python\n" + i;
    // The text is handled as bytes; a trip through UTF-8 decoding would replace \xe9 and \xff.
    QTest::newRow("bytes that are not UTF-8 stay") << "# caf\xe9\n" + a + "\n\xff\n" << false
                                                  << "# caf\xe9\n" + i + "\n\xff\n";
}

void SettingsWindowTest::includeLines()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, on);
    QFETCH(QByteArray, result);
    const QByteArray switched = py::switched(text, on);
    QCOMPARE(switched, result);
    QCOMPARE(py::inspect(switched).enabled(), on);
    // Applying the same state twice must not append a second block or add another comment sign.
    QCOMPARE(py::switched(switched, on), switched);  // a second switch changes nothing
}

void SettingsWindowTest::includeThroughApply()
{
    writeStack(true);
    // With this value the box starts ticked, so the first click below switches the include off.
    kesstart::_writeSettings("Python", "true");
    // Latin-1 bytes elsewhere in the file come back as they were.
    root->write("/conf/httpd.conf", "ServerAdmin caf\xe9\n" + py::activeLine() + "\n");
    boxes->queue("No");
    boxes->queue("No");
    kesstart w;
    w.ui->checkBox_4->click();  // off
    QCOMPARE(w.pythonChanged, 1);
    w.ui->pushButton->click();
    QCOMPARE(readAll(py::configPath(), "<missing>"), "ServerAdmin caf\xe9\n" + py::inactiveLine() + "\n");
    QCOMPARE(setting("Python"), QString("false"));
    QCOMPARE(w.pythonChanged, 0);
    // No temporary file may be left behind in the root.
    QVERIFY(!QFileInfo::exists(root->file("/temp1.txt")));
    QVERIFY(!QFileInfo::exists(py::restartFlagPath()));  // the web server is not running

    // The second Apply starts without a file, which gives the same result as switching on an empty
    // text.
    QFile::remove(py::configPath());  // a missing file gets the block
    w.ui->checkBox_4->click();        // on
    w.ui->pushButton->click();
    QCOMPARE(readAll(py::configPath(), "<missing>"), "\n#Python\n" + py::activeLine());
    QCOMPARE(boxes->seen.size(), 2);
}

void SettingsWindowTest::includeFailureIsReported()
{
    writeStack(true);
    // The path exists but cannot be opened as a file, which makes the switch fail without
    // depending on file permissions.
    QDir().mkpath(py::configPath());  // a folder where the file should be
    kesstart w;
    w.ui->checkBox_4->click();
    w.ui->pushButton->click();
    QCOMPARE(boxes->seen.size(), 1);
    QCOMPARE(boxes->seen[0].title, QString("Settings"));
    QVERIFY(boxText(0).startsWith("Could not switch the Python include"));
    QVERIFY(boxText(0).contains(py::configPath()));
    // As with the login item, a failed side effect stops Apply before the settings are stored, and
    // the mark stays set for another try.
    QCOMPARE(setting("Python"), QString());
    QCOMPARE(w.pythonChanged, 1);
    QVERIFY(w.ui->pushButton->isEnabled());

    // No folder for the file: nothing is created and the failure is told.
    QDir(root->file("/conf")).removeRecursively();
    QString error;
    // Calls the function directly, without a window, to check that it returns false and fills in
    // the error text.
    QVERIFY(!py::apply(true, &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(!QFileInfo::exists(py::configPath()));
}

void SettingsWindowTest::restartFlag_data()
{
    QTest::addColumn<bool>("running");
    QTest::newRow("web server runs") << true;
    QTest::newRow("web server stopped") << false;
}

// The restart flag is only left when the web server is running. Both rows have the same pid file
// with 4242; they differ in the name of that process, so a stale pid now used by another program
// ("bash") does not count as running.
void SettingsWindowTest::restartFlag()
{
    QFETCH(bool, running);
    // The pid path is relative to the apps folder: "/apache/logs/httpd.pid" is the file written
    // below as /apps/apache/logs/httpd.pid.
    root->writeJson("/packages/apache/info.json",
                    {{"type", "service"}, {"process", QJsonArray{"httpd"}}, {"pid", "/apache/logs/httpd.pid"}});
    root->write("/apps/apache/logs/httpd.pid", "4242\n");
    iApps = QStringList{"apache"};
    kestu::platform::setProcessTableOverride([running]() {
        return QVector<kestu::platform::ProcessEntry>{{4242, running ? "httpd" : "bash"}};
    });
    // Holds no include line, so apply() has a real change to make.
    root->write("/conf/httpd.conf", "Listen 80\n");
    QVERIFY(py::apply(true));
    QCOMPARE(QFileInfo::exists(py::restartFlagPath()), running);
}

// Follows one user through the whole cycle: switch on the login item and a service's autostart,
// start the main window and see the service come up, then switch both off. The stages are linked
// only by what the earlier ones left on disk.
void SettingsWindowTest::newUserAutostartAndLogin()
{
    // Fixture daemon: a renamed sleep whose start command writes its pid file.
    const QString dir = root->file("/apps/fixd");
    QDir().mkpath(dir + "/run");
    QVERIFY(QFile::copy("/bin/sleep", dir + "/fixd-d"));
    // The copied sleep runs in the background, and $! is its pid, which goes into the file that
    // info.json names.
    const QString start = QString("\"%1/fixd-d\" 300 >/dev/null 2>&1 & echo $! > \"%1/run/fixd.pid\"").arg(dir);
    root->writeJson("/packages/fixd/info.json", {{"type", "service"},
                                                 {"quorname", "fixd"},
                                                 {"process", QJsonArray{"fixd-d"}},
                                                 {"pid", "/fixd/run/fixd.pid"},
                                                 {"commands", QJsonObject{{"mac", start}}},
                                                 {"stop_commands", QJsonObject{{"mac", "get_pid"}}}});
    root->writeRegistry({{"1", app("1", "fixd", "service", "daemon", "1.0", "1", "Fix Daemon")}});
    root->offline();
    QVERIFY(kestu::password::writeSavedPassword("pw"));
    const QString pidFile = dir + "/run/fixd.pid";
    qint64 pid = 0;
    // Runs on every way out, including a failed check, so that the 300 second sleep is not left
    // running. It reads the pid at that moment because the daemon starts later, and it still finds
    // the file because cleanup() deletes the root only after this function has returned.
    auto cleanupDaemon = qScopeGuard([&]() {
        pid = Kestu::readFile(pidFile).trimmed().toLongLong();
        if (processAlive(pid))
            ::kill(pid_t(pid), SIGKILL);
    });

    // Turn both on and apply.
    {
        // With "Yes" the window closes itself after saving, which is checked at the end of this
        // block.
        boxes->queue("Yes");
        kesstart settings;
        settings.show();
        QVERIFY(!settings.ui->checkBox->isChecked());
        QCOMPARE(settings.ui->autostartNames, QVector<QString>{"Fix Daemon"});
        settings.ui->checkBox->click();
        settings.ui->autostartBoxes[0]->click();
        settings.ui->pushButton->click();
        QVERIFY(settings.isHidden());
    }
    QCOMPARE(entries().size(), 1);
    const kestu::loginitem::DesktopEntry entry =
        kestu::loginitem::parseDesktopEntry(Kestu::readFile(autostart() + "/" + entries().first()));
    // The login item has to start the running program, which here is the test itself.
    QCOMPARE(entry.program, QCoreApplication::applicationFilePath());
    QVERIFY(entry.enabled);
    QCOMPARE(setting("startup"), QString("true"));
    QCOMPARE(setting("Fix Daemon"), QString("true"));

    // Start again: the service starts by itself.
    {
        // The static copy would survive from earlier in the same process; a real new start has
        // only the saved password file.
        Kestu::pwd.clear();
        QScopedPointer<Kestu> w(testsupport::startUp(new Kestu));
        // Polls for up to five seconds, because the pid file may not exist yet; until then the pid
        // reads as 0 and processAlive() returns false.
        QTRY_VERIFY_WITH_TIMEOUT(processAlive(Kestu::readFile(pidFile).trimmed().toLongLong()), 5000);
        QVERIFY(w->ui->textEdit->toPlainText().contains("Fix Daemon Started"));
    }

    // Turn both off.
    boxes->queue("No");
    // A new window after the restart: ticked boxes and a hidden warning show that stored flags and
    // login item still agree.
    kesstart settings;
    QVERIFY(settings.ui->checkBox->isChecked());
    QVERIFY(settings.ui->label->isHidden());
    QVERIFY(settings.ui->autostartBoxes[0]->isChecked());
    settings.ui->checkBox->click();
    settings.ui->autostartBoxes[0]->click();
    settings.ui->pushButton->click();
    QVERIFY(entries().isEmpty());
    QVERIFY(!kestu::loginitem::isPresent());
    QCOMPARE(setting("startup"), QString("false"));
    QCOMPARE(setting("Fix Daemon"), QString("false"));
}

// The widgets need the QApplication that this main function creates. The moc file is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(SettingsWindowTest)
#include "test_settingswindow.moc"
