// The include rules of the source tree: common/ stands on nothing else of the program,
// platform/ on common/ alone, only the main window's own files (the class split across
// folders) see its header and form, and no two modules include each other's headers, round
// about or not, but for the main window's own files.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QRegularExpression>
#include <QtTest>

#include <algorithm>
#include <functional>

namespace {

const QStringList kProgramFolders = {"appsmanager", "catalogue", "common",   "config", "main",
                                     "packages",    "platform",  "services", "widgets", "window"};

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

// The folders that the files of a ground folder may include from; empty for the folders above.
QStringList groundFolders(const QString &folder)
{
    if (folder == QLatin1String("common"))
        return {QStringLiteral("common")};
    if (folder == QLatin1String("platform"))
        return {QStringLiteral("common"), QStringLiteral("platform")};
    return {};
}

struct Include {
    bool quoted = false;  // "name" rather than <name>
    QString name;
};

// The include lines of a file's text (not those behind a line comment).
QVector<Include> includesOf(const QString &text)
{
    static const QRegularExpression include(QStringLiteral("^\\s*#\\s*include\\s*([\"<])([^\">]+)[\">]"),
                                            QRegularExpression::MultilineOption);
    QVector<Include> out;
    for (auto it = include.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out.append({m.captured(1) == QLatin1String("\""), m.captured(2)});
    }
    return out;
}

// The includes of one file (path relative to the source root) that break a rule, each as
// "file: include".
QStringList includeViolations(const QString &file, const QString &text)
{
    const QStringList ground = groundFolders(file.section(QLatin1Char('/'), 0, 0));
    QStringList out;
    for (const Include &inc : includesOf(text)) {
        const bool quoted = inc.quoted;
        const QString &name = inc.name;
        bool bad = isMainWindowHeader(name) && !mayIncludeMainWindow(file);
        if (!ground.isEmpty() && !isGenerated(name)) {
            // A quoted bare name is a project file found through the window folder's include
            // path; a bare name in angle brackets is Qt's or the system's.
            if (name.contains(QLatin1Char('/'))) {
                const QString folder = name.section(QLatin1Char('/'), 0, 0);
                bad = bad || (kProgramFolders.contains(folder) && !ground.contains(folder));
            } else {
                bad = bad || quoted;
            }
        }
        if (bad)
            out.append(file + QStringLiteral(": ") + name);
    }
    return out;
}

// ---- circles between modules ----
// A module is a header with the sources that implement it: its own .cpp, and a source whose
// name extends the header's ("apps_jobs.cpp" of apps.h, "platform_linux.cpp" of platform.h).
// The main window's split files, in whichever folder, belong to the main window's module.

const QString kMainWindowModule = QStringLiteral("window/kestu");

QString withoutSuffix(const QString &file) { return file.left(file.lastIndexOf(QLatin1Char('.'))); }

// The module of a file; headers holds the tree's headers without their ".h".
QString moduleOf(const QString &file, const QSet<QString> &headers)
{
    const QString base = withoutSuffix(file);
    if (file.endsWith(QLatin1String(".h")) || headers.contains(base))
        return base;
    if (mayIncludeMainWindow(file) && file.section(QLatin1Char('/'), -1).startsWith(QLatin1String("kestu_")))
        return kMainWindowModule;
    const QString folder = base.section(QLatin1Char('/'), 0, 0);
    QStringList parts = base.section(QLatin1Char('/'), 1).split(QLatin1Char('_'));
    while (parts.size() > 1) {
        parts.removeLast();
        const QString header = folder + QLatin1Char('/') + parts.join(QLatin1Char('_'));
        if (headers.contains(header))
            return header;
    }
    return base;
}

// The file of the tree an include names, found as the compiler finds it: a quoted name first
// beside the including file, then (either form) from the source root and from the window
// folder, the two include paths. Empty for Qt's and the system's headers.
QString includedFile(const Include &inc, const QString &from, const QMap<QString, QString> &tree)
{
    QStringList candidates;
    if (inc.quoted)
        candidates.append(from.section(QLatin1Char('/'), 0, -2) + QLatin1Char('/') + inc.name);
    candidates << inc.name << QStringLiteral("window/") + inc.name;
    for (const QString &c : qAsConst(candidates))
        if (tree.contains(c))
            return c;
    return QString();
}

// Every circle of the graph "module A includes a file of module B" over a tree (path relative
// to the source root -> text), each as its modules, sorted and joined by ", ". The main
// window's own circle, made of window/ modules only, is no fault: the class is one unit split
// across files.
QStringList includeCircles(const QMap<QString, QString> &tree)
{
    QSet<QString> headers;
    for (auto it = tree.cbegin(); it != tree.cend(); ++it)
        if (it.key().endsWith(QLatin1String(".h")))
            headers.insert(withoutSuffix(it.key()));
    QMap<QString, QSet<QString>> edges;
    for (auto it = tree.cbegin(); it != tree.cend(); ++it) {
        const QString from = moduleOf(it.key(), headers);
        QSet<QString> &to = edges[from];
        for (const Include &inc : includesOf(it.value())) {
            const QString target = includedFile(inc, it.key(), tree);
            if (!target.isEmpty() && moduleOf(target, headers) != from)
                to.insert(moduleOf(target, headers));
        }
    }

    // Tarjan's strongly connected components.
    QHash<QString, int> index, low;
    QStringList stack;
    QSet<QString> onStack;
    QList<QStringList> components;
    int next = 0;
    std::function<void(const QString &)> visit = [&](const QString &v) {
        index[v] = low[v] = next++;
        stack.append(v);
        onStack.insert(v);
        for (const QString &w : edges.value(v)) {
            if (!index.contains(w)) {
                visit(w);
                low[v] = qMin(low[v], low[w]);
            } else if (onStack.contains(w)) {
                low[v] = qMin(low[v], index[w]);
            }
        }
        if (low[v] != index[v])
            return;
        QStringList component;
        QString w;
        do {
            w = stack.takeLast();
            onStack.remove(w);
            component.append(w);
        } while (w != v);
        if (component.size() > 1)
            components.append(component);
    };
    for (auto it = edges.cbegin(); it != edges.cend(); ++it)
        if (!index.contains(it.key()))
            visit(it.key());

    QStringList out;
    for (QStringList component : qAsConst(components)) {
        component.sort();
        const bool windowOnly = std::all_of(component.cbegin(), component.cend(), [](const QString &m) {
            return m.startsWith(QLatin1String("window/"));
        });
        if (!(windowOnly && component.contains(kMainWindowModule)))
            out.append(component.join(QStringLiteral(", ")));
    }
    out.sort();
    return out;
}

// The program's folders as path relative to the source root -> text; files that cannot be
// read go to unreadable.
QMap<QString, QString> readProgramTree(QStringList *unreadable)
{
    const QDir root(QStringLiteral(KESTU_SOURCE_DIR));
    QMap<QString, QString> tree;
    for (const QString &folder : kProgramFolders) {
        QDirIterator it(root.filePath(folder), {"*.cpp", "*.h", "*.inc"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            if (!f.open(QIODevice::ReadOnly))
                unreadable->append(f.fileName());
            tree.insert(root.relativeFilePath(f.fileName()), QString::fromUtf8(f.readAll()));
        }
    }
    return tree;
}

}  // namespace

class LayersTest : public QObject
{
    Q_OBJECT
private slots:
    void rules_data();
    void rules();
    void sourceTreeKeepsTheRules();
    void circles_data();
    void circles();
    void sourceTreeHasNoCircles();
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
    QTest::newRow("platform on common and itself")
        << "platform/platform_linux.cpp"
        << "#include \"platform/platform.h\"\n#include \"common/settings.h\"\n#include \"platform/platform_common.inc\"\n"
        << QStringList();
    QTest::newRow("platform on a job layer") << "platform/platform_linux.cpp" << "#include \"services/loginitem.h\"\n"
                                             << QStringList{"platform/platform_linux.cpp: services/loginitem.h"};
    QTest::newRow("platform on the main window") << "platform/platform_mac.cpp" << "#include \"kestu.h\"\n"
                                                 << QStringList{"platform/platform_mac.cpp: kestu.h"};
    QTest::newRow("platform on Qt and the system") << "platform/platform_mac.cpp"
                                                   << "#include <QMenu>\n#include <libproc.h>\n" << QStringList();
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
    QStringList unreadable;
    const QMap<QString, QString> tree = readProgramTree(&unreadable);
    QVERIFY2(unreadable.isEmpty(), qPrintable(unreadable.join(QLatin1Char('\n'))));
    QVERIFY(!tree.isEmpty());  // the tree was found, not an empty folder
    QStringList found;
    for (auto it = tree.cbegin(); it != tree.cend(); ++it)
        found += includeViolations(it.key(), it.value());
    found.sort();
    QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char('\n'))));
}

// Columns: the files of a small tree (path -> text), and the circles the check must report.
void LayersTest::circles_data()
{
    QTest::addColumn<QVariantMap>("tree");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("layers, no circle")
        << QVariantMap{{"common/log.h", ""},
                       {"common/log.cpp", "#include \"common/log.h\"\n"},
                       {"services/appcontrol.h", "#include \"common/log.h\"\n"},
                       {"services/appcontrol.cpp", "#include \"services/appcontrol.h\"\n#include \"common/log.h\"\n"}}
        << QStringList();
    QTest::newRow("two modules through their sources")
        << QVariantMap{{"common/a.h", ""}, {"common/a.cpp", "#include \"common/b.h\"\n"},
                       {"common/b.h", ""}, {"common/b.cpp", "#include \"common/a.h\"\n"}}
        << QStringList{"common/a, common/b"};
    QTest::newRow("a header on a header that includes it back")
        << QVariantMap{{"services/a.h", "#include \"services/b.h\"\n"}, {"services/b.h", "#include \"services/a.h\"\n"}}
        << QStringList{"services/a, services/b"};
    QTest::newRow("three modules round about, and a second circle")
        << QVariantMap{{"config/a.h", ""}, {"config/a.cpp", "#include \"services/b.h\"\n"},
                       {"services/b.h", ""}, {"services/b.cpp", "#include \"catalogue/c.h\"\n"},
                       {"catalogue/c.h", ""}, {"catalogue/c.cpp", "#include \"config/a.h\"\n"},
                       {"platform/platform.h", ""}, {"platform/platform_linux.cpp", "#include \"services/d.h\"\n"},
                       {"services/d.h", ""}, {"services/d.cpp", "#include \"platform/platform.h\"\n"}}
        << QStringList{"catalogue/c, config/a, services/b", "platform/platform, services/d"};
    QTest::newRow("a source that extends its header's name")
        << QVariantMap{{"appsmanager/apps.h", ""}, {"appsmanager/apps_jobs.cpp", "#include \"appsmanager/job.h\"\n"},
                       {"appsmanager/job.h", ""}, {"appsmanager/job.cpp", "#include \"appsmanager/apps.h\"\n"}}
        << QStringList{"appsmanager/apps, appsmanager/job"};
    QTest::newRow("a source with a header of its own")
        << QVariantMap{{"services/password.h", ""}, {"services/password_key.h", ""},
                       {"services/password_key.cpp", "#include \"services/b.h\"\n"},
                       {"services/b.h", ""}, {"services/b.cpp", "#include \"services/password.h\"\n"}}
        << QStringList();
    QTest::newRow("a system header named like a project header")
        << QVariantMap{{"common/archive.h", ""}, {"common/archive.cpp", "#include \"common/tarstream.h\"\n"},
                       {"common/tarstream.h", ""}, {"common/tarstream.cpp", "#include <archive.h>\n"}}
        << QStringList();
    QTest::newRow("a quoted bare name, found beside the file")
        << QVariantMap{{"common/archive.h", ""}, {"common/archive.cpp", "#include \"common/tarstream.h\"\n"},
                       {"common/tarstream.h", ""}, {"common/tarstream.cpp", "#include \"archive.h\"\n"}}
        << QStringList{"common/archive, common/tarstream"};
    QTest::newRow("a bare name, found in the window folder")
        << QVariantMap{{"window/about.h", ""}, {"window/about.cpp", "#include \"catalogue/a.h\"\n"},
                       {"catalogue/a.h", ""}, {"catalogue/a.cpp", "#include <about.h>\n"}}
        << QStringList{"catalogue/a, window/about"};
    QTest::newRow("a commented include")
        << QVariantMap{{"common/a.h", ""}, {"common/a.cpp", "#include \"common/b.h\"\n"},
                       {"common/b.h", ""}, {"common/b.cpp", "// #include \"common/a.h\"\n"}}
        << QStringList();
    QTest::newRow("the main window's own circle")
        << QVariantMap{{"window/kestu.h", "#include \"window/logpane.h\"\n"},
                       {"window/kestu.cpp", "#include \"about.h\"\n"},
                       {"window/about.h", ""}, {"window/about.cpp", "#include \"kestu.h\"\n#include \"ui_kestu.h\"\n"},
                       {"window/ui_kestu.h", ""}, {"window/ui_kestu_pages.cpp", "#include \"kestu.h\"\n"},
                       {"window/logpane.h", ""}, {"window/logpane.cpp", "#include \"window/logpane.h\"\n"},
                       {"services/kestu_status.cpp", "#include \"kestu.h\"\n#include \"ui_kestu.h\"\n"},
                       {"main/main.cpp", "#include \"kestu.h\"\n"}}
        << QStringList();
    QTest::newRow("a split file closes a circle with a job")
        << QVariantMap{{"window/kestu.h", ""}, {"services/kestu_status.cpp", "#include \"services/a.h\"\n"},
                       {"services/a.h", ""}, {"services/a.cpp", "#include \"window/kestu.h\"\n"}}
        << QStringList{"services/a, window/kestu"};
    QTest::newRow("two windows apart from the main window")
        << QVariantMap{{"window/kestu.h", ""},
                       {"window/a.h", ""}, {"window/a.cpp", "#include \"window/b.h\"\n"},
                       {"window/b.h", ""}, {"window/b.cpp", "#include \"window/a.h\"\n"}}
        << QStringList{"window/a, window/b"};
}

void LayersTest::circles()
{
    QFETCH(QVariantMap, tree);
    QFETCH(QStringList, expected);
    QMap<QString, QString> files;
    for (auto it = tree.cbegin(); it != tree.cend(); ++it)
        files.insert(it.key(), it.value().toString());
    QCOMPARE(includeCircles(files), expected);
}

void LayersTest::sourceTreeHasNoCircles()
{
    QStringList unreadable;
    const QMap<QString, QString> tree = readProgramTree(&unreadable);
    QVERIFY2(unreadable.isEmpty(), qPrintable(unreadable.join(QLatin1Char('\n'))));
    QVERIFY(tree.contains(QStringLiteral("window/kestu.h")));  // the tree was found
    const QStringList circles = includeCircles(tree);
    QVERIFY2(circles.isEmpty(),
             qPrintable(QStringLiteral("modules that include each other's headers, round about or not:\n  ")
                        + circles.join(QStringLiteral("\n  "))));
}

QTEST_GUILESS_MAIN(LayersTest)
#include "test_layers.moc"
