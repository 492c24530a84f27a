#include "services/macpass.h"

#include "platform/platform.h"

#include "services/password.h"
#include "services/password_key.h"
#include "widgets/modal.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>

// The object names carry behaviour: connectSlotsByName at the end pairs on_pushButton_3_clicked
// with the clicked signal of the child named pushButton_3, and the button style sheets select by
// the same names. Renaming a widget without its slot and selector loses its click handler and its
// styling.
void Ui_macpass::setupUi(QDialog *macpass)
{
    if (macpass->objectName().isEmpty())
        macpass->setObjectName(QString::fromUtf8("macpass"));
    macpass->resize(382, 177);
    macpass->setStyleSheet(QString::fromUtf8("background-color:rgb(35, 35, 31);"));

    frame = new QFrame(macpass);
    frame->setObjectName(QString::fromUtf8("frame"));
    frame->setGeometry(QRect(1, 1, 380, 175));
    frame->setAutoFillBackground(false);
    frame->setStyleSheet(QString::fromUtf8("background-color: rgb(230, 230, 230);\nborder:none;"));
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Raised);

    pushButton_3 = new QPushButton(frame);
    pushButton_3->setObjectName(QString::fromUtf8("pushButton_3"));
    pushButton_3->setGeometry(QRect(280, 140, 80, 30));
    pushButton_3->setStyleSheet(QString::fromUtf8(
        "QPushButton#pushButton_3 {\n    background-color: white;    \n    border-radius: 0px;\n    font: bold 12px;\n"
        "\tcolor:rgb(35, 31, 31);\n    padding: 6px;\n\tborder: 1px  solid rgb(1, 87, 155);\n\n}\n"
        "QPushButton#pushButton_3:hover {\n    background-color: rgb(1, 87, 155);\n\tcolor:white;\n}\n"));
    pushButton_3->setFlat(true);

    label_4 = new QLabel(frame);
    label_4->setObjectName(QString::fromUtf8("label_4"));
    label_4->setGeometry(QRect(20, 5, 380, 30));

    pushButton_2 = new QPushButton(frame);
    pushButton_2->setObjectName(QString::fromUtf8("pushButton_2"));
    pushButton_2->setGeometry(QRect(180, 140, 80, 25));
    pushButton_2->setStyleSheet(QString::fromUtf8(
        "QPushButton#pushButton_2 {\n    background-color: white;    \n    border-width: 2px;\n    border-radius: 0px;\n"
        "    border-color: rgb(1, 87, 155);\n    font: bold 12px;\n\tcolor:rgb(35, 31, 31);\n    padding: 6px;\n}\n"
        "QPushButton#pushButton_2:hover {\n    background-color: rgb(1, 87, 155);\n\tcolor:white;\n}\n"));
    pushButton_2->setFlat(true);

    label_3 = new QLabel(frame);
    label_3->setObjectName(QString::fromUtf8("label_3"));
    label_3->setGeometry(QRect(20, 50, 80, 80));
    label_3->setScaledContents(true);

    checkBox = new QCheckBox(frame);
    checkBox->setObjectName(QString::fromUtf8("checkBox"));
    checkBox->setGeometry(QRect(120, 100, 200, 25));
    checkBox->setStyleSheet(QString());
    checkBox->setChecked(false);

    label_2 = new QLabel(frame);
    label_2->setObjectName(QString::fromUtf8("label_2"));
    label_2->setGeometry(QRect(122, 40, 40, 25));

    lineEdit = new QLineEdit(frame);
    lineEdit->setObjectName(QString::fromUtf8("lineEdit"));
    lineEdit->setGeometry(QRect(190, 40, 160, 25));
    lineEdit->setMinimumSize(QSize(0, 25));
    lineEdit->setStyleSheet(QString::fromUtf8("background-color:white;\nborder-radius: 4px;color:#000001"));

    lineEdit_2 = new QLineEdit(frame);
    lineEdit_2->setObjectName(QString::fromUtf8("lineEdit_2"));
    lineEdit_2->setGeometry(QRect(190, 70, 160, 25));
    lineEdit_2->setMinimumSize(QSize(20, 25));
    lineEdit_2->setStyleSheet(QString::fromUtf8(
        "QLineEdit#lineEdit_2{\nbackground-color:white;\nborder-radius: 4px;\ncolor:#000001;\n}\n"
        "QLineEdit#lineEdit_2:hover {\nborder: 1px  solid rgb(1, 87, 155);\nborder-radius: 4px;\n}\n"));
    lineEdit_2->setEchoMode(QLineEdit::Password);

    label = new QLabel(frame);
    label->setObjectName(QString::fromUtf8("label"));
    label->setGeometry(QRect(120, 70, 64, 25));

    retranslateUi(macpass);
    QMetaObject::connectSlotsByName(macpass);
}

void Ui_macpass::retranslateUi(QDialog *macpass)
{
    macpass->setWindowTitle(QCoreApplication::translate("macpass", "Dialog", nullptr));
    pushButton_3->setText(QCoreApplication::translate("macpass", "OK", nullptr));
    label_4->setText(QCoreApplication::translate(
        "macpass",
        "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0//EN\" \"http://www.w3.org/TR/REC-html40/strict.dtd\">\n"
        "<html><head><meta name=\"qrichtext\" content=\"1\" /><style type=\"text/css\">\n"
        "p, li { white-space: pre-wrap; }\n"
        "</style></head><body style=\" font-family:'MS Shell Dlg 2'; font-size:10px; font-weight:400; "
        "font-style:normal;\">\n"
        "<p style=\" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; "
        "text-indent:0px;\"><span style=\" font-size:12px; font-weight:600;\">Type your password to allow "
        "Kestu to make<br /> changes.</span></p></body></html>",
        nullptr));
    pushButton_2->setText(QCoreApplication::translate("macpass", "Cancel", nullptr));
    label_3->setText(QString());
    checkBox->setText(QCoreApplication::translate("macpass", "Save Authentication details.", nullptr));
    label_2->setText(QCoreApplication::translate("macpass", "Name:", nullptr));
    label->setText(QCoreApplication::translate("macpass", "Password:", nullptr));
}

// ---- probes ----

static QStringList &probeFoldersOverride()
{
    static QStringList folders;
    return folders;
}

// The list is static and so shared by all dialogs. path() copies it into a dialog's own probes, so
// a change here reaches an open dialog only at its next refill.
void macpass::setProbeFoldersOverride(const QStringList &folders) { probeFoldersOverride() = folders; }

QStringList macpass::probeFolders()
{
    if (!probeFoldersOverride().isEmpty())
        return probeFoldersOverride();
    return kestu::platform::passwordProbeFolders();
}

QStringList macpass::probeArguments(const QString &folder)
{
    // sudo takes the empty string as the value of -p; without it, the -- would become the prompt.
    // The -- ends sudo's own options, so ls and the folder form the command.
    return {"-k", "-S", "-p", "", "--", "ls", folder};
}

// ---- dialog ----

macpass::macpass(QWidget *parent) : QDialog(parent), ui(new Ui::macpass)
{
    ui->setupUi(this);
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setWindowModality(Qt::WindowModal);

    // For display: the probe names no user, and nothing here reads the field back. An unset USER
    // leaves it empty.
    ui->lineEdit->setText(qEnvironmentVariable("USER"));

    ui->lineEdit_2->setFocus();
    ui->lineEdit_2->setEchoMode(QLineEdit::Password);
    ui->pushButton_3->setFocus();

    path();
    delpwd();
}

macpass::~macpass()
{
    probes.clear();
    // Frees just the struct of pointers; the widgets are descendants of the dialog, and Qt deletes
    // them with it.
    delete ui;
}

void macpass::path()
{
    // This appends, so it is called when the list is empty: at construction and after a failed
    // attempt has drained it.
    probes.append(probeFolders());
}

void macpass::delpwd()
{
    // Forget sudo's cached credentials, so the program's later "sudo -S" commands get
    // the password it holds rather than riding on an earlier sudo. Not awaited.
    QProcess forget;
    forget.setProgram("sudo");
    forget.setArguments({"-k"});
    forget.setStandardInputFile(QProcess::nullDevice());
    forget.setStandardOutputFile(QProcess::nullDevice());
    forget.setStandardErrorFile(QProcess::nullDevice());
    forget.startDetached();
}

// Takes one folder off the list whatever the outcome, which is what ends the caller's loop. False
// covers a refused password, a folder that cannot be listed, a sudo that does not start and a
// timeout alike. The waits block the event loop, for up to about three seconds per folder: one to
// start, one to finish and one after the kill.
bool macpass::verifypwd(QString pass)
{
    if (probes.isEmpty())
        return false;
    const QString folder = probes.takeFirst();

    // The process is started directly (no shell), its output discarded; the password
    // goes to its standard input only.
    QProcess probe;
    probe.setStandardOutputFile(QProcess::nullDevice());
    probe.setStandardErrorFile(QProcess::nullDevice());
    probe.start("sudo", probeArguments(folder));
    if (!probe.waitForStarted(1000))
        return false;
    QByteArray input = pass.toUtf8();
    input.append('\n');
    probe.write(input);
    // Has to follow write(), which has already taken the bytes; filling the array first would send
    // zeros.
    input.fill('\0');
    // End of input makes a sudo that rejects the line give up instead of waiting for another try.
    probe.closeWriteChannel();
    const bool finished = probe.waitForFinished(1000);
    if (!finished) {
        probe.kill();
        probe.waitForFinished(1000);
        return false;
    }
    // The exit code has a meaning only after a normal exit, so the status is tested first.
    return probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
}

void macpass::on_pushButton_3_clicked()
{
    const QString pass = ui->lineEdit_2->text();
    if (QStandardPaths::findExecutable(QStringLiteral("sudo")).isEmpty()) {
        // Nothing can check the password, and no command can use sudo here either.
        QMessageBox box;
        box.setText("sudo is not installed, so the password cannot be checked.");
        box.setInformativeText("Commands that need no administrator password run without one.");
        box.setStandardButtons(QMessageBox::Ok);
        kestu::modal::exec(&box);
        return;
    }
    // With two folders and a wrong password, both runs fail and the message below follows. With
    // the right password and a missing first folder, the second run can still succeed.
    while (!probes.isEmpty()) {
        if (verifypwd(pass)) {
            kestu::password::value() = pass;
            // Recorded beside the value, since an empty string alone does not tell that sudo
            // accepted it.
            kestu::password::emptyAccepted() = pass.isEmpty();
            if (ui->checkBox->isChecked())
                kestu::password::writeSavedPassword(pass);  // a failure is not reported
            accept();
            return;
        }
    }

    QMessageBox box;
    box.setText("The password you entered is incorrect.");
    box.setInformativeText("Try entering your information again.");
    box.setStandardButtons(QMessageBox::Ok);
    kestu::modal::exec(&box);
    // Without this refill the next click would find no probes and be refused without asking sudo.
    path();
    ui->lineEdit_2->clear();
}

void macpass::on_pushButton_2_clicked() { close(); }

#include "moc_macpass.cpp"
