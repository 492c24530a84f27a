// Asking for the password: the loader that falls back to the dialog, the password dialog
// and its verification through sudo.
#include "fakesudo.h"
#include "files.h"
#include "kestu.h"
#include "scrambledrecords.h"
#include "services/kesstart.h"
#include "services/macpass.h"
#include "services/password_key.h"
#include "services/simplecrypt.h"
#include "testsupport.h"
#include "windowsupport.h"

#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTextEdit>
#include <QtTest>

using kestu::password::readSavedPassword;
using kestu::password::savedPasswordFilePath;
using testsupport::FakeSudo;
using testsupport::unixMode;
using namespace testsupport::scrambled;

// Each test sets up a fake sudo and a prepared answer, then calls the loader.
// Kestu::loadPassword() tries the saved file and, if that gives no password, opens the macpass
// dialog, which checks the typed password by running sudo on the probe folders. Boxes records
// every dialog and message box in boxes.seen, so its size tells how often the user was asked or
// told something. The password, the accepted-empty flag, the output pane and the overrides are
// static, so init() and cleanup() reset them around each test.
class PasswordTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void loaderAsksWhenTheSavedFileGivesNothing_data();
    void loaderAsksWhenTheSavedFileGivesNothing();
    void loaderReportsUnreadableFile();
    void acceptedEmptyPasswordIsKept();
    void sudoMissingIsSaid();
    void passwordReadyOrAsk();

    void dialogForm();
    void probeKeepsPasswordOffTheCommandLine();
    void rightPasswordAcceptedAndSaved();
    void rightPasswordNotSavedWhenUnticked();
    void secondProbeWhenFirstFolderFails();
    void wrongPasswordRefusedThenRetry();
    void hangingProbeCountsAsFailure();
    void cancelLeavesPasswordEmpty();

private:
    // Two lookups by object name: this one for checks common to all widgets, the template for a
    // concrete type. findChild() searches all levels, which is needed because the widgets sit
    // inside the frame. It returns null when nothing matches.
    static QWidget *child(QDialog *d, const char *name) { return d->findChild<QWidget *>(name); }
    template <class T> static T *child(QDialog *d, const char *name) { return d->findChild<T *>(name); }
    static void checkForm(QDialog *d, bool userSet);
    static void answerDialog(testsupport::Boxes &boxes, const QString &password, bool save);
};

void PasswordTest::init()
{
    Kestu::pwd.clear();
    Kestu::emptyPasswordAccepted = false;
    SimpleCrypt::setRandomByteOverride(-1);
    // An empty list puts the built-in folders back in use; probeKeepsPasswordOffTheCommandLine()
    // counts on that.
    macpass::setProbeFoldersOverride({});
}

void PasswordTest::cleanup()
{
    Kestu::pwd.clear();
    Kestu::emptyPasswordAccepted = false;
    // The pane is a local variable of the test, so the static pointer would dangle once the test
    // returns. Cleanup also runs after a test that stopped early.
    Kestu::te = nullptr;
    SimpleCrypt::setRandomByteOverride(-1);
    macpass::setProbeFoldersOverride({});
}

// ---- loader ----

void PasswordTest::loaderAsksWhenTheSavedFileGivesNothing_data()
{
    QTest::addColumn<QByteArray>("content");
    // A valid saved password, which reads back as "secret" under the test key; most rows below
    // damage it in one way.
    const QByteArray good = kVectors[0].base64;
    // Correctly encrypted, but with a key that differs in its lowest bit, so only the key is at
    // fault.
    QTest::newRow("wrong key") << SimpleCrypt(kKey ^ 1).encryptToString(QString("secret")).toLatin1();
    QTest::newRow("corrupt") << QByteArray(good).replace(5, 3, "zzz");
    QTest::newRow("truncated") << good.left(6);
    QTest::newRow("two characters") << good.left(2);
    QTest::newRow("empty file") << QByteArray();
    // The line itself is good, yet anything after it, even just an empty line as in the next row,
    // makes the whole file count as giving nothing.
    QTest::newRow("good line then garbage") << good + "\ngarbage";
    QTest::newRow("trailing empty line") << good + "\n\n";
}

void PasswordTest::loaderAsksWhenTheSavedFileGivesNothing()
{
    QFETCH(QByteArray, content);
    testsupport::TempRoot root;
    testsupport::Boxes boxes;
    QTextEdit pane;
    Kestu::te = &pane;
    // The right key is in place, so a failure to read the file can only come from its content.
    kesstart::_writeSettings("PasswordKey", "0x0123456789ABCDEF");
    root.write("/kestu/data/psd", content);
    FakeSudo sudo("fresh");
    // The probe folder must exist, because the fresh password is verified against it later in this
    // test.
    macpass::setProbeFoldersOverride({root.path()});
    // An old value that the loader must drop; it must not survive as if it were the password when
    // the file gives nothing.
    Kestu::pwd = "stale";
    Kestu::loadPassword();
    // No password, so the dialog asks; cancelled, nothing is known.
    QCOMPARE(boxes.seen.size(), 1);
    QCOMPARE(boxes.seen.at(0).className, QString("macpass"));
    QVERIFY(Kestu::pwd.isEmpty());
    QVERIFY(!Kestu::passwordKnown());
    // Unusable content is passed over in silence. Only a file that cannot be opened gets a
    // message, see loaderReportsUnreadableFile().
    QVERIFY(pane.toPlainText().isEmpty());

    // A verified password saved from the dialog replaces the file.
    answerDialog(boxes, "fresh", true);
    Kestu::loadPassword();
    QCOMPARE(Kestu::pwd, QString("fresh"));
    QCOMPARE(readSavedPassword().password, QString("fresh"));
    // With the value in memory gone, "fresh" can only come from the file the dialog has just
    // written.
    Kestu::pwd.clear();
    Kestu::loadPassword();
    QCOMPARE(Kestu::pwd, QString("fresh"));
    QCOMPARE(boxes.seen.size(), 2);  // the file answered
}

void PasswordTest::loaderReportsUnreadableFile()
{
    testsupport::TempRoot root;
    testsupport::Boxes boxes;
    QTextEdit pane;
    Kestu::te = &pane;
    // A folder in the file's place exists but cannot be opened as a file (unlike a
    // mode-000 file, this holds when the tests run as root).
    QVERIFY(QDir().mkpath(savedPasswordFilePath()));
    Kestu::pwd = "stale";
    Kestu::loadPassword();
    QVERIFY(Kestu::pwd.isEmpty());
    // The failure is written to the output pane, and the dialog still opens afterwards, so the
    // user is not stuck.
    QCOMPARE(pane.toPlainText(), QString("Permission Error."));
    QCOMPARE(boxes.seen.size(), 1);
    QCOMPARE(boxes.seen.at(0).className, QString("macpass"));
}

void PasswordTest::acceptedEmptyPasswordIsKept()
{
    // sudo lets this user through without a password (root, NOPASSWD).
    testsupport::TempRoot root;
    testsupport::Boxes boxes;
    FakeSudo sudo("");
    macpass::setProbeFoldersOverride({root.path()});
    answerDialog(boxes, "", true);
    Kestu::pwd.clear();
    Kestu::emptyPasswordAccepted = false;
    // Returns false even though the dialog succeeded: a request that had to ask ends there, and
    // only the next one goes ahead.
    QVERIFY(!Kestu::passwordReadyOrAsk());  // asks once
    QCOMPARE(boxes.seen.size(), 1);
    // The password string is empty in both cases, so emptyPasswordAccepted is what tells an
    // accepted empty password from none at all.
    QVERIFY(Kestu::passwordKnown());
    QVERIFY(Kestu::passwordReadyOrAsk());  // and not again
    QCOMPARE(boxes.seen.size(), 1);

    // Saved, it reads back as a password on the next start.
    Kestu::emptyPasswordAccepted = false;
    // The flag was cleared above, so it can only be set again by reading the saved file. An empty
    // password in the file thus differs from an empty file, which makes the loader ask.
    Kestu::loadPassword();
    QVERIFY(Kestu::passwordKnown());
    QVERIFY(Kestu::pwd.isEmpty());
    QCOMPARE(boxes.seen.size(), 1);
    Kestu::emptyPasswordAccepted = false;
}

void PasswordTest::sudoMissingIsSaid()
{
    testsupport::TempRoot root;
    testsupport::Boxes boxes;
    QTemporaryDir emptyBin;
    const QByteArray oldPath = qgetenv("PATH");
    // With an empty folder as the whole PATH, sudo cannot be found.
    qputenv("PATH", emptyBin.path().toUtf8());
    answerDialog(boxes, "anything", false);
    Kestu::pwd.clear();
    Kestu::loadPassword();
    // Restored before the comparisons, because a failing one returns at once and would leave the
    // later tests without a PATH.
    qputenv("PATH", oldPath);
    // The dialog first, then the message box, whose text must differ from the one for a wrong
    // password.
    QCOMPARE(boxes.seen.size(), 2);
    QCOMPARE(boxes.seen.at(1).text, QString("sudo is not installed, so the password cannot be checked."));
    QVERIFY(!Kestu::passwordKnown());
}

void PasswordTest::passwordReadyOrAsk()
{
    testsupport::TempRoot root;
    testsupport::Boxes boxes;
    Kestu::pwd = "known";
    // A password in memory is enough; neither the file nor the dialog is touched.
    QVERIFY(Kestu::passwordReadyOrAsk());
    QVERIFY(boxes.seen.isEmpty());

    // Empty with a saved file: the loader fills it, the request still ends.
    kesstart::_writeSettings("PasswordKey", "0x0123456789ABCDEF");
    root.write("/kestu/data/psd", kVectors[0].base64);
    Kestu::pwd.clear();
    // The password is loaded without asking, but the answer is still false, so the action has to
    // be requested again.
    QVERIFY(!Kestu::passwordReadyOrAsk());
    QCOMPARE(Kestu::pwd, QString("secret"));
    QVERIFY(boxes.seen.isEmpty());

    // Empty without a file: the dialog comes up.
    QFile::remove(savedPasswordFilePath());
    Kestu::pwd.clear();
    QVERIFY(!Kestu::passwordReadyOrAsk());
    QCOMPARE(boxes.seen.size(), 1);
    QCOMPARE(boxes.seen.at(0).className, QString("macpass"));
    QVERIFY(Kestu::pwd.isEmpty());
}

// ---- dialog ----

void PasswordTest::answerDialog(testsupport::Boxes &boxes, const QString &password, bool save)
{
    // Only stores the answer; it runs later, when the loader opens the dialog. The values are
    // captured by copy because this function has returned by then. click() works synchronously, so
    // the probes are finished and the result is set before it is read.
    boxes.dialogHandler = [password, save](QDialog *d) {
        child<QLineEdit>(d, "lineEdit_2")->setText(password);
        child<QCheckBox>(d, "checkBox")->setChecked(save);
        child<QPushButton>(d, "pushButton_3")->click();
        return d->result();
    };
}

// Checks the look of a dialog that is open. A failing comparison returns from this helper only,
// which is why dialogForm() asks currentTestFailed() afterwards.
void PasswordTest::checkForm(QDialog *d, bool userSet)
{
    QCOMPARE(d->objectName(), QString("macpass"));
    QCOMPARE(d->size(), QSize(382, 177));
    QCOMPARE(d->styleSheet(), QString("background-color:rgb(35, 35, 31);"));
    QCOMPARE(d->windowTitle(), QString("Dialog"));
    QVERIFY(d->windowFlags() & Qt::FramelessWindowHint);
    // The type bits must say plain window, although the class is a QDialog, which would have the
    // dialog type by default.
    QCOMPARE(d->windowFlags() & Qt::WindowType_Mask, Qt::Window);
    QCOMPARE(d->windowModality(), Qt::WindowModal);

    auto *frame = child<QFrame>(d, "frame");
    QVERIFY(frame);
    QCOMPARE(frame->parentWidget(), d);
    QCOMPARE(frame->geometry(), QRect(1, 1, 380, 175));
    QCOMPARE(frame->frameShape(), QFrame::StyledPanel);
    QCOMPARE(frame->frameShadow(), QFrame::Raised);
    QVERIFY(!frame->autoFillBackground());

    // A null text means the text is not compared here, while "" demands that it is empty. label_4
    // and lineEdit are null because they are checked separately below.
    const struct {
        const char *name, *className;
        QRect geometry;
        const char *text;
    } widgets[] = {
        {"pushButton_3", "QPushButton", {280, 140, 80, 30}, "OK"},
        {"label_4", "QLabel", {20, 5, 380, 30}, nullptr},
        {"pushButton_2", "QPushButton", {180, 140, 80, 25}, "Cancel"},
        {"label_3", "QLabel", {20, 50, 80, 80}, ""},
        {"checkBox", "QCheckBox", {120, 100, 200, 25}, "Save Authentication details."},
        {"label_2", "QLabel", {122, 40, 40, 25}, "Name:"},
        {"lineEdit", "QLineEdit", {190, 40, 160, 25}, nullptr},
        {"lineEdit_2", "QLineEdit", {190, 70, 160, 25}, ""},
        {"label", "QLabel", {120, 70, 64, 25}, "Password:"},
    };
    for (const auto &w : widgets) {
        QWidget *widget = child(d, w.name);
        QVERIFY2(widget, w.name);
        QCOMPARE(widget->metaObject()->className(), w.className);
        QCOMPARE(widget->parentWidget(), frame);
        QCOMPARE(widget->geometry(), w.geometry);
        if (!w.text)
            continue;
        QString text;
        // QAbstractButton covers both the push buttons and the check box.
        if (auto *b = qobject_cast<QAbstractButton *>(widget))
            text = b->text();
        else if (auto *l = qobject_cast<QLabel *>(widget))
            text = l->text();
        else if (auto *e = qobject_cast<QLineEdit *>(widget))
            text = e->text();
        QCOMPARE(text, QString(w.text));
    }
    QVERIFY(child<QPushButton>(d, "pushButton_3")->isFlat());
    QVERIFY(child<QPushButton>(d, "pushButton_2")->isFlat());
    QVERIFY(child<QPushButton>(d, "pushButton_3")->styleSheet().startsWith("QPushButton#pushButton_3 {"));
    QVERIFY(child<QLabel>(d, "label_3")->hasScaledContents());
    QVERIFY(!child<QCheckBox>(d, "checkBox")->isChecked());
    QCOMPARE(child<QLineEdit>(d, "lineEdit_2")->echoMode(), QLineEdit::Password);
    QCOMPARE(child<QLineEdit>(d, "lineEdit_2")->minimumSize(), QSize(20, 25));
    QCOMPARE(child<QLineEdit>(d, "lineEdit")->minimumSize(), QSize(0, 25));
    // The name field is filled from the USER environment variable and stays empty when that is not
    // set.
    QCOMPARE(child<QLineEdit>(d, "lineEdit")->text(), userSet ? QString("alice") : QString());
    QCOMPARE(d->focusWidget(), child(d, "pushButton_3"));

    auto *heading = child<QLabel>(d, "label_4");
    // The heading is rich text. A QTextDocument reduces it to what the user reads, and the font
    // settings are then looked for in the raw markup.
    QTextDocument doc;
    doc.setHtml(heading->text());
    QCOMPARE(doc.toPlainText(),
             QString("Type your password to allow Kestu to make\n changes."));
    QVERIFY(heading->text().contains("font-size:12px; font-weight:600;"));
    QVERIFY(heading->text().contains("font-family:'MS Shell Dlg 2'; font-size:10px; font-weight:400;"));
}

void PasswordTest::dialogForm()
{
    testsupport::TempRoot root;
    testsupport::Boxes boxes;
    FakeSudo sudo("x");
    const QByteArray oldUser = qgetenv("USER");

    for (bool userSet : {true, false}) {
        if (userSet)
            qputenv("USER", "alice");
        else
            qunsetenv("USER");
        bool checked = false;
        boxes.dialogHandler = [&](QDialog *d) {
            checked = true;
            checkForm(d, userSet);
            return int(QDialog::Rejected);
        };
        Kestu::loadPassword();
        // Without this, a dialog that never opened would pass, since all the form checks run
        // inside the handler.
        QVERIFY(checked);
        // Leaves the loop rather than the test, so that USER is put back below.
        if (QTest::currentTestFailed())
            break;
    }
    // A null value means that USER was not set at all, so it is removed again instead of being set
    // to an empty string.
    if (oldUser.isNull())
        qunsetenv("USER");
    else
        qputenv("USER", oldUser);
}

void PasswordTest::probeKeepsPasswordOffTheCommandLine()
{
    // sudo's -S reads the password from standard input, so it never shows in a process list. -k
    // ignores cached credentials, without which a wrong password could pass after a recent right
    // one. The empty -p suppresses the prompt, and -- ends the options.
    QCOMPARE(macpass::probeArguments("/some/folder/"),
             QStringList({"-k", "-S", "-p", "", "--", "ls", "/some/folder/"}));
    QCOMPARE(macpass::probeFolders().size(), 2);
}

void PasswordTest::rightPasswordAcceptedAndSaved()
{
    testsupport::TempRoot root;
    testsupport::Boxes boxes;
    // Contains a non-ASCII letter, spaces, quotes, dollar signs, a command substitution and a
    // backslash, all of which must reach sudo and the saved file unchanged. A shell on the way
    // would alter them.
    const QString password = QString::fromUtf8("r\xc3\xafght pa$$ 'w' $(echo hi) \\");
    FakeSudo sudo(password);
    macpass::setProbeFoldersOverride({root.path(), root.path() + "/apps"});
    answerDialog(boxes, password, true);

    Kestu::loadPassword();
    QCOMPARE(boxes.seen.size(), 1);  // the dialog only, no message box
    QCOMPARE(Kestu::pwd, password);
    QCOMPARE(readSavedPassword().password, password);
    // Only the owner may read or write the saved password.
    QCOMPARE(unixMode(savedPasswordFilePath()), 0600);

    // One run although two folders are set: the first success ends the probing. The two spaces
    // after -p come from the empty prompt argument.
    QCOMPARE(sudo.probeRuns(), QStringList({"-k -S -p  -- ls " + root.path()}));
    QVERIFY(!sudo.recorded().contains("pa$$"));

    // From now on the saved file answers; no dialog.
    Kestu::pwd.clear();
    Kestu::loadPassword();
    QCOMPARE(Kestu::pwd, password);
    QCOMPARE(boxes.seen.size(), 1);
}

void PasswordTest::rightPasswordNotSavedWhenUnticked()
{
    testsupport::TempRoot root;
    testsupport::Boxes boxes;
    FakeSudo sudo("pw");
    macpass::setProbeFoldersOverride({root.path()});
    answerDialog(boxes, "pw", false);
    Kestu::loadPassword();
    QCOMPARE(Kestu::pwd, QString("pw"));
    QVERIFY(!QFileInfo::exists(savedPasswordFilePath()));
    // No key file either: the key is only needed once something is saved.
    QVERIFY(!QFileInfo::exists(kestu::password::keyFilePath()));

    // Run directly with a file present: the file is left as it was.
    root.write("/kestu/data/psd", "earlier");
    Kestu::pwd.clear();
    // Uses the dialog without the loader, which would have read the file first. The box is
    // unticked by default, and accepting must then neither overwrite nor delete what is there.
    macpass dialog;
    child<QLineEdit>(&dialog, "lineEdit_2")->setText("pw");
    child<QPushButton>(&dialog, "pushButton_3")->click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(Kestu::pwd, QString("pw"));
    QFile f(savedPasswordFilePath());
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("earlier"));
}

void PasswordTest::secondProbeWhenFirstFolderFails()
{
    testsupport::TempRoot root;
    testsupport::Boxes boxes;
    FakeSudo sudo("pw");
    // The first folder does not exist, so ls fails there even with the right password. That alone
    // must not refuse it.
    macpass::setProbeFoldersOverride({root.path() + "/missing", root.path()});
    answerDialog(boxes, "pw", false);
    Kestu::loadPassword();
    QCOMPARE(Kestu::pwd, QString("pw"));
    // No message box after the first failure; it appears only when all probes have failed.
    QCOMPARE(boxes.seen.size(), 1);
    QCOMPARE(sudo.probeRuns().size(), 2);
}

void PasswordTest::wrongPasswordRefusedThenRetry()
{
    testsupport::TempRoot root;
    testsupport::Boxes boxes;
    FakeSudo sudo("right");
    macpass::setProbeFoldersOverride({root.path(), root.path() + "/apps"});
    // Start values that no real outcome gives, so a handler that never got this far is noticed.
    int okAfterRetry = -1;
    QString fieldAfterFailure = "unset";
    int boxesAfterFailure = 0;
    // Captures by reference, which works because loadPassword() runs the handler while these
    // variables are still alive.
    boxes.dialogHandler = [&](QDialog *d) {
        auto *field = child<QLineEdit>(d, "lineEdit_2");
        child<QCheckBox>(d, "checkBox")->setChecked(true);
        field->setText("wrong");
        child<QPushButton>(d, "pushButton_3")->click();
        fieldAfterFailure = field->text();
        boxesAfterFailure = boxes.seen.size();
        // If the wrong password got through, the handler gives up here; okAfterRetry stays -1 and
        // the comparison below fails.
        if (d->result() == QDialog::Accepted || !Kestu::pwd.isEmpty())
            return -2;
        // The dialog stays for another try, with its probes queued again.
        field->setText("right");
        child<QPushButton>(d, "pushButton_3")->click();
        okAfterRetry = d->result();
        return d->result();
    };
    Kestu::loadPassword();

    QCOMPARE(fieldAfterFailure, QString());
    QCOMPARE(boxesAfterFailure, 2);  // the dialog, then one message box after both probes
    QCOMPARE(boxes.seen.at(1).className, QString("QMessageBox"));
    QCOMPARE(boxes.seen.at(1).text, QString("The password you entered is incorrect."));
    QCOMPARE(boxes.seen.size(), 2);
    QCOMPARE(okAfterRetry, int(QDialog::Accepted));
    QCOMPARE(Kestu::pwd, QString("right"));
    QCOMPARE(readSavedPassword().password, QString("right"));

    const QStringList runs = sudo.probeRuns();
    // The retry starts again from the first folder, which succeeds, so 2 + 1 = 3 runs.
    QCOMPARE(runs.size(), 3);  // both probes for "wrong", the first for "right"
    QCOMPARE(runs.at(0), "-k -S -p  -- ls " + root.path());
    QCOMPARE(runs.at(1), "-k -S -p  -- ls " + root.path() + "/apps");
    // The record of the sudo calls must hold neither password, whether refused or accepted.
    QVERIFY(!sudo.recorded().contains("wrong"));
    QVERIFY(!sudo.recorded().contains("right"));
}

void PasswordTest::hangingProbeCountsAsFailure()
{
    testsupport::TempRoot root;
    testsupport::Boxes boxes;
    FakeSudo sudo("pw");
    sudo.makeSlow();
    macpass::setProbeFoldersOverride({root.path()});
    answerDialog(boxes, "pw", false);
    QElapsedTimer timer;
    timer.start();
    Kestu::loadPassword();
    QVERIFY(timer.elapsed() < 4000);  // given up after its wait, not after the stand-in's 5 s
    QVERIFY(Kestu::pwd.isEmpty());
    QCOMPARE(boxes.seen.size(), 2);
    // The user sees the same text as for a wrong password; a timeout has no message of its own.
    QCOMPARE(boxes.seen.at(1).text, QString("The password you entered is incorrect."));
}

void PasswordTest::cancelLeavesPasswordEmpty()
{
    testsupport::TempRoot root;
    testsupport::Boxes boxes;
    FakeSudo sudo("pw");
    macpass::setProbeFoldersOverride({root.path()});
    // The password is right and saving is ticked, so only the Cancel button can be the reason that
    // nothing is kept.
    boxes.dialogHandler = [](QDialog *d) {
        child<QLineEdit>(d, "lineEdit_2")->setText("pw");
        child<QCheckBox>(d, "checkBox")->setChecked(true);
        child<QPushButton>(d, "pushButton_2")->click();
        return d->result();
    };
    Kestu::loadPassword();
    QVERIFY(Kestu::pwd.isEmpty());
    QVERIFY(!QFileInfo::exists(savedPasswordFilePath()));
    // Cancelling must not even start a check.
    QVERIFY(sudo.probeRuns().isEmpty());
}

QTEST_MAIN(PasswordTest)
#include "test_password.moc"
