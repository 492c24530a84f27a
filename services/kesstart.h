#pragma once
// Settings window; its two static accessors are the program's way to the settings file.
#include <QMainWindow>
#include <QString>

class kesstart : public QMainWindow
{
    Q_OBJECT
public:
    explicit kesstart(QWidget *parent = nullptr);
    ~kesstart() override;

    // The settings file: install root + "/kestu/kestu.ini", Qt's INI format, top-level keys.
    static QString settingsFilePath();
    // Value of a key as text; empty when the key or the file is missing.
    static QString _readSettings(QString key);
    // Stores a value as text; returns the empty string.
    static QString _writeSettings(QString key, QString value);
};
