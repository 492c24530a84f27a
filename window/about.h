/*
 * Declares two windows that close through a slot and move through overridden mouse handlers. About
 * reaches its widgets through a form object that it owns, while credits holds the pointers itself.
 * In both, the widgets belong to their Qt parents.
 */
#pragma once
// The About and credits windows: small fixed-size information windows, moved by
// dragging anywhere on their body.
#include <QMainWindow>
#include <QPoint>

// Only pointers to these classes appear here, so declarations are enough; a file that uses the
// widgets includes their headers itself.
class QFrame;
class QLabel;
class QMouseEvent;
class QPushButton;
class QWidget;

// The About window's form, in the Designer pattern: non-owning widget pointers.
class Ui_About
{
public:
    QWidget *centralWidget = nullptr;
    QFrame *frame = nullptr;
    QLabel *label_2 = nullptr;
    QLabel *description = nullptr;
    QPushButton *pushButton = nullptr;
    QLabel *label = nullptr;

    void setupUi(QMainWindow *About);
    void retranslateUi(QMainWindow *About);
};

namespace Ui { class About : public Ui_About {}; }

class About : public QMainWindow
{
    Q_OBJECT
public:
    explicit About(QWidget *parent = nullptr);
    ~About() override;

    // Created and deleted by the window, unlike the widgets it points to.
    Ui::About *ui = nullptr;
    QLabel *logo = nullptr;

public slots:
    void on_pushButton_clicked();
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    // Written on press and read on each move, so it means something only during a drag.
    QPoint dragOffset;
};

class credits : public QMainWindow
{
    Q_OBJECT
public:
    explicit credits(QWidget *parent = nullptr);

    void setup();
    void retranslate();

    QLabel *label = nullptr;
    QLabel *label_2 = nullptr;
    QLabel *label_3 = nullptr;
    QLabel *label_4 = nullptr;
    QLabel *label_6 = nullptr;
    QLabel *label_7 = nullptr;
    QLabel *label_8 = nullptr;
    QLabel *title = nullptr;
    QPushButton *closeButton = nullptr;
    QLabel *logo = nullptr;
    QFrame *frame = nullptr;

public slots:
    void handleButton();
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    QPoint dragOffset;
};
