// The include rules of the source tree: common/ stands on nothing else of the program, and
// only the main window's own files (the class split across folders) see its header and form.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QtTest>

namespace {

const QStringList kProgramFolders = {"appsmanager", "catalogue", "common", "config",
                                     "main",        "platform",  "services", "window"};

// The main window's header and its form, by any of the names the include paths allow.
bool isMainWindowHeader(const QString &name)
{
    return name == QLatin1String("kestu.h") || name == QLatin1String("window/kestu.h")
           || name == QLatin1String("ui_kestu.h") || name == QLatin1String("window/ui_kestu.h");
}

// Files that implement the main window class, or build it.
bool mayIncludeMainWindow(const QString &file)
{
    const QString folder = file.section(QLatin1Char('/'), 0, 0);
    const QString name = file.section(QLatin1Char('/'), -1);
    if (folder == QLatin1String("window") || file == QLatin1String("main/main.cpp"))
        return true;
    const QStringList splitFolders = {"services", "config", "catalogue"};
    return splitFolders.contains(folder) && name.startsWith(QLatin1String("kestu_")) && name.endsWith(QLatin1String(".cpp"));
}

// Generated next to the source (moc output): no folder of the program.
bool isGenerated(const QString &name)
{
    return !name.contains(QLatin1Char('/'))
           && (name.endsWith(QLatin1String(".moc")) || name.startsWith(QLatin1String("moc_")));
}

// The includes of one file (path relative to the source root) that break a rule, each as
// "file: include".
QStringList includeViolations(const QString &file, const QString &text)
{
    static const QRegularExpression include(QStringLiteral("^\\s*#\\s*include\\s*([\"<])([^\">]+)[\">]"),
                                            QRegularExpression::MultilineOption);
    const bool inCommon = file.startsWith(QLatin1String("common/"));
    QStringList out;
    for (auto it = include.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const bool quoted = m.captured(1) == QLatin1String("\"");
        const QString name = m.captured(2);
        bool bad = isMainWindowHeader(name) && !mayIncludeMainWindow(file);
        if (inCommon && !name.startsWith(QLatin1String("common/")) && !isGenerated(name)) {
            // A quoted bare name is a project file found through the window folder's include
            // path; a bare name in angle brackets is Qt's or the system's.
            if (name.contains(QLatin1Char('/')))
                bad = bad || kProgramFolders.contains(name.section(QLatin1Char('/'), 0, 0));
            else
                bad = bad || quoted;
        }
        if (bad)
            out.append(file + QStringLiteral(": ") + name);
    }
    return out;
}

}  // namespace

class LayersTest : public QObject
{
    Q_OBJECT
private slots:
    void rules_data();
    void rules();
    void sourceTreeKeepsTheRules();
};

// Columns: the file, its text, and what the check must report.
void LayersTest::rules_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("common on common") << "common/log.cpp" << "#include \"common/log.h\"\n#include <QThread>\n"
                                      << QStringList();
    QTest::newRow("common on its moc output") << "common/log.cpp" << "#include \"log.moc\"\n#include \"moc_log.cpp\"\n"
                                              << QStringList();
    QTest::newRow("common on the main window") << "common/log.cpp" << "#include \"kestu.h\"\n"
                                               << QStringList{"common/log.cpp: kestu.h"};
    QTest::newRow("common on a job layer") << "common/registry.h" << "  #  include \"services/password.h\"\n"
                                           << QStringList{"common/registry.h: services/password.h"};
    QTest::newRow("common on a window, angle brackets") << "common/modal.cpp" << "#include <window/about.h>\n"
                                                        << QStringList{"common/modal.cpp: window/about.h"};
    QTest::newRow("common on a bare project header") << "common/modal.cpp" << "#include \"about.h\"\n"
                                                     << QStringList{"common/modal.cpp: about.h"};
    QTest::newRow("common on Qt and the system") << "common/waits.cpp"
                                                 << "#include <QtCore/QTimer>\n#include <climits>\n#include <sys/stat.h>\n"
                                                 << QStringList();
    QTest::newRow("a commented include") << "services/appcontrol.cpp" << "// #include \"kestu.h\"\n" << QStringList();
    QTest::newRow("a job on the main window") << "services/appcontrol.cpp" << "#include \"kestu.h\"\n"
                                              << QStringList{"services/appcontrol.cpp: kestu.h"};
    QTest::newRow("a job on the main window by folder") << "appsmanager/packagejob.cpp" << "#include \"window/kestu.h\"\n"
                                                        << QStringList{"appsmanager/packagejob.cpp: window/kestu.h"};
    QTest::newRow("another window on the main window's form")
        << "catalogue/downloadmanager.cpp" << "#include \"ui_kestu.h\"\n"
        << QStringList{"catalogue/downloadmanager.cpp: ui_kestu.h"};
    QTest::newRow("a header named like a split file") << "services/kestu_status.h" << "#include \"kestu.h\"\n"
                                                      << QStringList{"services/kestu_status.h: kestu.h"};
    QTest::newRow("a split file of another folder") << "appsmanager/kestu_apps.cpp" << "#include \"kestu.h\"\n"
                                                    << QStringList{"appsmanager/kestu_apps.cpp: kestu.h"};
    QTest::newRow("the class split: services") << "services/kestu_status.cpp"
                                               << "#include \"kestu.h\"\n#include \"ui_kestu.h\"\n" << QStringList();
    QTest::newRow("the class split: config") << "config/kestu_config.cpp" << "#include \"kestu.h\"\n" << QStringList();
    QTest::newRow("the class split: catalogue") << "catalogue/kestu_catalogue.cpp" << "#include \"kestu.h\"\n"
                                                << QStringList();
    QTest::newRow("the window folder") << "window/about.cpp" << "#include \"kestu.h\"\n" << QStringList();
    QTest::newRow("the program's start") << "main/main.cpp" << "#include \"kestu.h\"\n" << QStringList();
}

void LayersTest::rules()
{
    QFETCH(QString, file);
    QFETCH(QString, text);
    QFETCH(QStringList, expected);
    QCOMPARE(includeViolations(file, text), expected);
}

void LayersTest::sourceTreeKeepsTheRules()
{
    const QDir root(QStringLiteral(KESTU_SOURCE_DIR));
    QStringList found;
    int files = 0;
    for (const QString &folder : kProgramFolders) {
        QDirIterator it(root.filePath(folder), {"*.cpp", "*.h"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(f.fileName()));
            found += includeViolations(root.relativeFilePath(f.fileName()), QString::fromUtf8(f.readAll()));
            ++files;
        }
    }
    QVERIFY(files > 0);  // the tree was found, not an empty folder
    found.sort();
    QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char('\n'))));
}

QTEST_GUILESS_MAIN(LayersTest)
#include "test_layers.moc"
