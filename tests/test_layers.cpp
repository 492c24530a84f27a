// The include rules of the source tree, the part of the map the linker cannot see: a header
// included but not called, a relative include, a circle inside one library. Each folder
// includes only its layer and those beneath it (the ground: common/, then platform/; the
// window helpers in widgets/; the rules, the jobs and the smaller windows; the main window
// in window/; the program's start in main/), a rule or a job includes no window helper and no
// window beside it (the build's list tells them apart), no two folders include each other, and
// no two modules include each other's headers, round about or not, but for the main window's
// own files.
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

// The folders of the rules, the jobs and the smaller windows: one layer, in which no folder
// circle may form.
const QStringList kRuleFolders = {"appsmanager", "catalogue", "config", "packages", "services"};

// The folders that the files of a folder may include from; a rule or a job (a file of the
// rule folders that is not a window) stands on no window helper.
QStringList allowedFolders(const QString &folder, bool isWindow)
{
    if (kRuleFolders.contains(folder) && !isWindow)
        return QStringList{QStringLiteral("common"), QStringLiteral("platform")} + kRuleFolders;
    if (folder == QLatin1String("common"))
        return {QStringLiteral("common")};
    if (folder == QLatin1String("platform"))
        return {QStringLiteral("common"), QStringLiteral("platform")};
    if (folder == QLatin1String("widgets"))
        return {QStringLiteral("common"), QStringLiteral("platform"), QStringLiteral("widgets")};
    if (kRuleFolders.contains(folder))
        return QStringList{QStringLiteral("common"), QStringLiteral("platform"), QStringLiteral("widgets")}
               + kRuleFolders;
    if (folder == QLatin1String("window")) {
        QStringList all = kProgramFolders;
        all.removeAll(QStringLiteral("main"));
        return all;
    }
    return kProgramFolders;  // main/
}

bool isGround(const QString &folder)
{
    return folder == QLatin1String("common") || folder == QLatin1String("platform");
}

QString folderOf(const QString &file) { return file.section(QLatin1Char('/'), 0, 0); }

// A file of the main window class: the class is one unit split across window/kestu*.cpp.
bool isMainWindowFile(const QString &file)
{
    const QString name = file.section(QLatin1Char('/'), -1);
    return folderOf(file) == QLatin1String("window") && name.startsWith(QLatin1String("kestu_"))
           && name.endsWith(QLatin1String(".cpp"));
}

// Generated next to the source (moc output): no folder of the program.
bool isGenerated(const QString &name)
{
    return !name.contains(QLatin1Char('/'))
           && (name.endsWith(QLatin1String(".moc")) || name.startsWith(QLatin1String("moc_")));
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

// The file of the tree an include names, found as the compiler finds it: a quoted name first
// beside the including file, then (either form) from the source root and from the window
// folder, the two include paths. A path goes through "." and ".." as the file system's does,
// so "../window/kestu.h" from common/ is window/kestu.h. Empty for Qt's and the system's
// headers.
QString includedFile(const Include &inc, const QString &from, const QSet<QString> &tree)
{
    QStringList candidates;
    if (inc.quoted)
        candidates.append(QDir::cleanPath(from.section(QLatin1Char('/'), 0, -2) + QLatin1Char('/') + inc.name));
    candidates << QDir::cleanPath(inc.name) << QDir::cleanPath(QStringLiteral("window/") + inc.name);
    for (const QString &c : qAsConst(candidates))
        if (tree.contains(c))
            return c;
    return QString();
}

// The path an include names when no file of the tree answers it: a relative one from the
// including file's folder, any other as written; "" for a bare name.
QString namedPath(const Include &inc, const QString &from)
{
    if (!inc.name.contains(QLatin1Char('/')))
        return QString();
    if (inc.quoted && inc.name.startsWith(QLatin1Char('.')))
        return QDir::cleanPath(from.section(QLatin1Char('/'), 0, -2) + QLatin1Char('/') + inc.name);
    return QDir::cleanPath(inc.name);
}

// The files of a source tree the includes are looked up in, and those of the smaller windows
// among the rule folders' files (the build's KESTU_WINDOW_SOURCES).
struct Tree {
    QSet<QString> files;
    QSet<QString> windows;
};

// The includes of one file (path relative to the source root) that break a rule, each as
// "file: include".
QStringList includeViolations(const QString &file, const QString &text, const Tree &tree)
{
    const QString folder = folderOf(file);
    const bool isRule = kRuleFolders.contains(folder) && !tree.windows.contains(file);
    const QStringList allowed = allowedFolders(folder, !isRule);
    QStringList out;
    for (const Include &inc : includesOf(text)) {
        if (isGenerated(inc.name))
            continue;
        QString target = includedFile(inc, file, tree.files);
        if (target.isEmpty())
            target = namedPath(inc, file);
        const QString to = target.contains(QLatin1Char('/')) ? folderOf(target) : QString();
        bool bad = kProgramFolders.contains(to) && !allowed.contains(to);
        bad = bad || (isRule && tree.windows.contains(target));
        // The ground names the program's files by folder: a quoted bare name there is one
        // found through an include path, a bare name in angle brackets is Qt's or the system's.
        bad = bad || (isGround(folder) && inc.quoted && !inc.name.contains(QLatin1Char('/')));
        if (bad)
            out.append(file + QStringLiteral(": ") + inc.name);
    }
    return out;
}

// The strongly connected components of a graph with more than one node (Tarjan), each
// sorted.
QList<QStringList> circlesOf(const QMap<QString, QSet<QString>> &edges)
{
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
        if (component.size() > 1) {
            component.sort();
            components.append(component);
        }
    };
    for (auto it = edges.cbegin(); it != edges.cend(); ++it)
        if (!index.contains(it.key()))
            visit(it.key());
    return components;
}

QSet<QString> filesOf(const QMap<QString, QString> &tree)
{
    QSet<QString> files;
    for (auto it = tree.cbegin(); it != tree.cend(); ++it)
        files.insert(it.key());
    return files;
}

// ---- circles between modules ----
// A module is a header with the sources that implement it: its own .cpp, and a source whose
// name extends the header's ("apps_jobs.cpp" of apps.h, "platform_linux.cpp" of platform.h).
// The main window's split files belong to the main window's module.

const QString kMainWindowModule = QStringLiteral("window/kestu");

QString withoutSuffix(const QString &file) { return file.left(file.lastIndexOf(QLatin1Char('.'))); }

// The module of a file; headers holds the tree's headers without their ".h".
QString moduleOf(const QString &file, const QSet<QString> &headers)
{
    const QString base = withoutSuffix(file);
    if (file.endsWith(QLatin1String(".h")) || headers.contains(base))
        return base;
    if (isMainWindowFile(file))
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

// Every circle of the graph "module A includes a file of module B" over a tree (path relative
// to the source root -> text), each as its modules, sorted and joined by ", ". The main
// window's own circle, made of window/ modules only, is no fault: the class is one unit split
// across files.
QStringList includeCircles(const QMap<QString, QString> &tree)
{
    const QSet<QString> files = filesOf(tree);
    QSet<QString> headers;
    for (const QString &f : files)
        if (f.endsWith(QLatin1String(".h")))
            headers.insert(withoutSuffix(f));
    QMap<QString, QSet<QString>> edges;
    for (auto it = tree.cbegin(); it != tree.cend(); ++it) {
        const QString from = moduleOf(it.key(), headers);
        QSet<QString> &to = edges[from];
        for (const Include &inc : includesOf(it.value())) {
            const QString target = includedFile(inc, it.key(), files);
            if (!target.isEmpty() && moduleOf(target, headers) != from)
                to.insert(moduleOf(target, headers));
        }
    }
    QStringList out;
    for (const QStringList &component : circlesOf(edges)) {
        const bool windowOnly = std::all_of(component.cbegin(), component.cend(), [](const QString &m) {
            return m.startsWith(QLatin1String("window/"));
        });
        if (!(windowOnly && component.contains(kMainWindowModule)))
            out.append(component.join(QStringLiteral(", ")));
    }
    out.sort();
    return out;
}

// Every circle of the graph "a file of folder A includes a file of folder B", each as its
// folders, sorted and joined by ", ".
QStringList folderCircles(const QMap<QString, QString> &tree)
{
    const QSet<QString> files = filesOf(tree);
    QMap<QString, QSet<QString>> edges;
    for (auto it = tree.cbegin(); it != tree.cend(); ++it) {
        const QString from = folderOf(it.key());
        QSet<QString> &to = edges[from];
        for (const Include &inc : includesOf(it.value())) {
            const QString target = includedFile(inc, it.key(), files);
            if (!target.isEmpty() && folderOf(target) != from)
                to.insert(folderOf(target));
        }
    }
    QStringList out;
    for (const QStringList &component : circlesOf(edges))
        out.append(component.join(QStringLiteral(", ")));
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

// A case's tree (path -> text) as the checks take it.
QMap<QString, QString> treeOf(const QVariantMap &tree)
{
    QMap<QString, QString> files;
    for (auto it = tree.cbegin(); it != tree.cend(); ++it)
        files.insert(it.key(), it.value().toString());
    return files;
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
    void folderCircles_data();
    void folderCircles();
};

namespace {
// The files the rules' cases look their includes up in, as the real tree holds them.
const Tree kSampleTree = {{"window/kestu.h", "window/ui_kestu.h", "window/about.h", "window/logpane.h",
                           "common/log.h", "common/settings.h", "platform/platform.h", "services/password.h",
                           "services/descriptor.h", "services/loginitem.h", "services/kesstart.h",
                           "catalogue/kestuupdate.h", "catalogue/installapp.h", "widgets/modal.h",
                           "widgets/placement.h"},
                          {"services/kesstart.h", "services/kesstart.cpp", "catalogue/kestuupdate.h",
                           "catalogue/installapp.h", "catalogue/installapp.cpp", "catalogue/downloadmanager.cpp"}};

// The build's list of the smaller windows' files.
QSet<QString> windowFiles()
{
    const QStringList files = QStringLiteral(KESTU_WINDOW_FILES).split(QLatin1Char(','), Qt::SkipEmptyParts);
    return QSet<QString>(files.cbegin(), files.cend());
}
}  // namespace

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
    QTest::newRow("common on a window, angle brackets") << "common/log.cpp" << "#include <window/about.h>\n"
                                                        << QStringList{"common/log.cpp: window/about.h"};
    QTest::newRow("common on a bare project header") << "common/log.cpp" << "#include \"about.h\"\n"
                                                     << QStringList{"common/log.cpp: about.h"};
    QTest::newRow("common on an unknown bare header") << "common/log.cpp" << "#include \"somewhere.h\"\n"
                                                      << QStringList{"common/log.cpp: somewhere.h"};
    QTest::newRow("common on the main window, relative") << "common/log.cpp" << "#include \"../window/kestu.h\"\n"
                                                         << QStringList{"common/log.cpp: ../window/kestu.h"};
    QTest::newRow("common on a job layer, relative, round about")
        << "common/log.cpp" << "#include \"../common/../services/password.h\"\n"
        << QStringList{"common/log.cpp: ../common/../services/password.h"};
    QTest::newRow("common on the window helpers") << "common/log.cpp" << "#include \"widgets/modal.h\"\n"
                                                  << QStringList{"common/log.cpp: widgets/modal.h"};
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
    QTest::newRow("platform on common, relative") << "platform/platform_linux.cpp" << "#include \"../common/log.h\"\n"
                                                  << QStringList();
    QTest::newRow("platform on the window helpers") << "platform/platform_mac.cpp" << "#include <widgets/modal.h>\n"
                                                    << QStringList{"platform/platform_mac.cpp: widgets/modal.h"};
    QTest::newRow("the window helpers on the ground and themselves")
        << "widgets/modal.cpp"
        << "#include \"widgets/modal.h\"\n#include \"common/log.h\"\n#include \"platform/platform.h\"\n#include <QLabel>\n"
        << QStringList();
    QTest::newRow("the window helpers on a job") << "widgets/modal.cpp" << "#include \"services/password.h\"\n"
                                                 << QStringList{"widgets/modal.cpp: services/password.h"};
    QTest::newRow("the window helpers on the main window") << "widgets/fonts.cpp" << "#include \"kestu.h\"\n"
                                                           << QStringList{"widgets/fonts.cpp: kestu.h"};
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
    QTest::newRow("a job on another file of the main window's folder")
        << "services/appcontrol.cpp" << "#include \"window/logpane.h\"\n"
        << QStringList{"services/appcontrol.cpp: window/logpane.h"};
    QTest::newRow("a job on a bare name of the main window's folder")
        << "services/appcontrol.cpp" << "#include <logpane.h>\n"
        << QStringList{"services/appcontrol.cpp: logpane.h"};
    QTest::newRow("a job on the main window, relative") << "config/phpini.cpp" << "#include \"../window/about.h\"\n"
                                                        << QStringList{"config/phpini.cpp: ../window/about.h"};
    QTest::newRow("a job on the start") << "config/phpini.cpp" << "#include \"main/start.h\"\n"
                                        << QStringList{"config/phpini.cpp: main/start.h"};
    QTest::newRow("a window beside its jobs on its layer, the helpers and the ground")
        << "catalogue/installapp.cpp"
        << "#include \"./installapp.h\"\n#include \"services/password.h\"\n#include \"../services/descriptor.h\"\n"
           "#include \"widgets/modal.h\"\n#include \"common/log.h\"\n#include \"platform/platform.h\"\n"
        << QStringList();
    QTest::newRow("a header named like a split file") << "services/kestu_status.h" << "#include \"kestu.h\"\n"
                                                      << QStringList{"services/kestu_status.h: kestu.h"};
    QTest::newRow("a split file of another folder") << "appsmanager/kestu_apps.cpp" << "#include \"kestu.h\"\n"
                                                    << QStringList{"appsmanager/kestu_apps.cpp: kestu.h"};
    QTest::newRow("a rule on the window helpers") << "services/appcontrol.cpp" << "#include \"widgets/placement.h\"\n"
                                                  << QStringList{"services/appcontrol.cpp: widgets/placement.h"};
    QTest::newRow("a rule on the window helpers, relative") << "config/phpini.h" << "#include \"../widgets/modal.h\"\n"
                                                            << QStringList{"config/phpini.h: ../widgets/modal.h"};
    QTest::newRow("a rule on a window beside it") << "catalogue/selfupdate.cpp" << "#include \"catalogue/kestuupdate.h\"\n"
                                                  << QStringList{"catalogue/selfupdate.cpp: catalogue/kestuupdate.h"};
    QTest::newRow("a rule on a window of another folder: by its path, not by a name found nowhere")
        << "services/password.cpp" << "#include \"installapp.h\"\n#include \"../catalogue/installapp.h\"\n"
        << QStringList{"services/password.cpp: ../catalogue/installapp.h"};
    QTest::newRow("a window on another window and on rules")
        << "services/kesstart.cpp"
        << "#include \"services/kesstart.h\"\n#include \"catalogue/kestuupdate.h\"\n#include \"services/password.h\"\n"
        << QStringList();
    QTest::newRow("a main window file outside window/: services")
        << "services/kestu_status.cpp" << "#include \"kestu.h\"\n#include \"ui_kestu.h\"\n"
        << QStringList{"services/kestu_status.cpp: kestu.h", "services/kestu_status.cpp: ui_kestu.h"};
    QTest::newRow("a main window file outside window/: config") << "config/kestu_config.cpp" << "#include \"kestu.h\"\n"
                                                                << QStringList{"config/kestu_config.cpp: kestu.h"};
    QTest::newRow("the class split") << "window/kestu_status.cpp" << "#include \"kestu.h\"\n#include \"ui_kestu.h\"\n"
                                     << QStringList();
    QTest::newRow("the window folder") << "window/about.cpp" << "#include \"kestu.h\"\n" << QStringList();
    QTest::newRow("the window folder on every layer beneath")
        << "window/kestu_tray.cpp"
        << "#include \"services/descriptor.h\"\n#include \"widgets/modal.h\"\n#include \"common/log.h\"\n"
        << QStringList();
    QTest::newRow("the window folder on the start") << "window/kestu.cpp" << "#include \"main/start.h\"\n"
                                                    << QStringList{"window/kestu.cpp: main/start.h"};
    QTest::newRow("the program's start") << "main/main.cpp" << "#include \"kestu.h\"\n" << QStringList();
}

void LayersTest::rules()
{
    QFETCH(QString, file);
    QFETCH(QString, text);
    QFETCH(QStringList, expected);
    QCOMPARE(includeViolations(file, text, kSampleTree), expected);
}

void LayersTest::sourceTreeKeepsTheRules()
{
    QStringList unreadable;
    const QMap<QString, QString> tree = readProgramTree(&unreadable);
    QVERIFY2(unreadable.isEmpty(), qPrintable(unreadable.join(QLatin1Char('\n'))));
    QVERIFY(!tree.isEmpty());  // the tree was found, not an empty folder
    const Tree files = {filesOf(tree), windowFiles()};
    // The build's list names files of the tree, so the rules below know the windows.
    QVERIFY(!files.windows.isEmpty());
    for (const QString &w : files.windows)
        QVERIFY2(files.files.contains(w), qPrintable(w));
    QStringList found;
    for (auto it = tree.cbegin(); it != tree.cend(); ++it)
        found += includeViolations(it.key(), it.value(), files);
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
                       {"window/kestu_status.cpp", "#include \"kestu.h\"\n#include \"ui_kestu.h\"\n"},
                       {"main/main.cpp", "#include \"kestu.h\"\n"}}
        << QStringList();
    QTest::newRow("a split file closes a circle with a job")
        << QVariantMap{{"window/kestu.h", ""}, {"window/kestu_status.cpp", "#include \"services/a.h\"\n"},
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
    QCOMPARE(includeCircles(treeOf(tree)), expected);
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
    const QStringList folders = ::folderCircles(tree);
    QVERIFY2(folders.isEmpty(), qPrintable(QStringLiteral("folders that include each other, round about or not:\n  ")
                                           + folders.join(QStringLiteral("\n  "))));
}

// Columns: the files of a small tree (path -> text), and the folder circles the check must
// report.
void LayersTest::folderCircles_data()
{
    QTest::addColumn<QVariantMap>("tree");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("folders one on another")
        << QVariantMap{{"common/log.h", ""},
                       {"services/a.h", "#include \"common/log.h\"\n"},
                       {"catalogue/b.cpp", "#include \"services/a.h\"\n#include \"common/log.h\"\n"}}
        << QStringList();
    QTest::newRow("two folders through two modules")
        << QVariantMap{{"catalogue/addresses.h", ""}, {"appsmanager/packagejob.cpp", "#include \"catalogue/addresses.h\"\n"},
                       {"appsmanager/packageunit.h", ""}, {"catalogue/installapp.cpp", "#include \"appsmanager/packageunit.h\"\n"}}
        << QStringList{"appsmanager, catalogue"};
    QTest::newRow("three folders round about, relative includes")
        << QVariantMap{{"services/a.h", ""}, {"services/a.cpp", "#include \"../config/b.h\"\n"},
                       {"config/b.h", ""}, {"config/b.cpp", "#include \"../packages/c.h\"\n"},
                       {"packages/c.h", ""}, {"packages/c.cpp", "#include \"../services/a.h\"\n"}}
        << QStringList{"config, packages, services"};
    QTest::newRow("within one folder")
        << QVariantMap{{"window/a.h", "#include \"window/b.h\"\n"}, {"window/b.h", "#include \"window/a.h\"\n"}}
        << QStringList();
    QTest::newRow("a system header named like a project folder's")
        << QVariantMap{{"common/archive.h", ""}, {"services/a.cpp", "#include \"common/archive.h\"\n"},
                       {"services/archive.h", ""}, {"common/tarstream.cpp", "#include <archive.h>\n"}}
        << QStringList();
}

void LayersTest::folderCircles()
{
    QFETCH(QVariantMap, tree);
    QFETCH(QStringList, expected);
    QCOMPARE(::folderCircles(treeOf(tree)), expected);
}

QTEST_GUILESS_MAIN(LayersTest)
#include "test_layers.moc"
