#pragma once
// The administrator-password dialog: asks for the password, checks it with "sudo"
// and keeps it in memory (services/password.h) and, when asked to, in the saved-password file.
#include <QDialog>
#include <QStringList>

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

class Ui_macpass
{
public:
    QFrame *frame = nullptr;
    QPushButton *pushButton_3 = nullptr;  // OK
    QLabel *label_4 = nullptr;            // heading
    QPushButton *pushButton_2 = nullptr;  // Cancel
    QLabel *label_3 = nullptr;
    QCheckBox *checkBox = nullptr;        // save the password
    QLabel *label_2 = nullptr;
    QLineEdit *lineEdit = nullptr;        // user name
    QLineEdit *lineEdit_2 = nullptr;      // password
    QLabel *label = nullptr;

    void setupUi(QDialog *macpass);
    void retranslateUi(QDialog *macpass);
};

namespace Ui { class macpass : public Ui_macpass {}; }

class macpass : public QDialog
{
    Q_OBJECT
public:
    explicit macpass(QWidget *parent = nullptr);
    ~macpass() override;

    // The folders the probes list, one probe each, in order: folders only the
    // administrator can read.
    static QStringList probeFolders();
    // Test seam: list these folders instead (empty list restores the real ones).
    static void setProbeFoldersOverride(const QStringList &folders);

    // The sudo arguments of one probe. The password is never among them: sudo reads it
    // from standard input ("-S"), prints no prompt ("-p" ""), and ignores cached
    // credentials for this one run ("-k" with a command), so a wrong password cannot
    // pass on the strength of an earlier sudo.
    static QStringList probeArguments(const QString &folder);

private slots:
    void on_pushButton_3_clicked();
    void on_pushButton_2_clicked();
    bool verifypwd(QString pass);
    void path();
    void delpwd();

private:
    Ui::macpass *ui = nullptr;
    QStringList probes;
};
