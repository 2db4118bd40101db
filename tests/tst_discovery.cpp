#include "TestEnvironment.h"
#include "services/GitService.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Builds a tree below root: "a/b/" is a folder, "a/f" an empty file, "a/l -> t" a symbolic
// link with target text t.
bool makeTree(const QString& root, const QStringList& entries) {
    for (const QString& entry : entries) {
        const qsizetype arrow = entry.indexOf(QLatin1String(" -> "));
        const QString path = root + u'/' + (arrow < 0 ? entry : entry.left(arrow));
        if (!QDir().mkpath(QFileInfo(path).path()))
            return false;
        if (arrow >= 0) {
            if (::symlink(QFile::encodeName(entry.mid(arrow + 4)).constData(),
                          QFile::encodeName(path).constData()) != 0)
                return false;
        } else if (entry.endsWith(u'/')) {
            if (!QDir().mkpath(path))
                return false;
        } else if (!QFile(path).open(QIODevice::WriteOnly)) {
            return false;
        }
    }
    return true;
}

} // namespace

class DiscoveryTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void scan_data();
    void scan();

private:
    QTemporaryDir m_dir;
};

void DiscoveryTest::initTestCase() {
    TestEnvironment::isolate();
    QVERIFY(m_dir.isValid());
}

void DiscoveryTest::scan_data() {
    QTest::addColumn<QStringList>("tree");
    QTest::addColumn<QString>("start");
    QTest::addColumn<int>("maxDepth");
    QTest::addColumn<QStringList>("expected");

    const QString root; // the test's folder itself
    const QStringList deep{QStringLiteral("a/b/.git/")};
    QTest::newRow("depth 2 within limit 3") << deep << root << 3 << QStringList{"a/b"};
    QTest::newRow("depth 2 beyond limit 2") << deep << root << 2 << QStringList();
    QTest::newRow("limit 1 tests only the start")
        << QStringList{"a/.git/"} << root << 1 << QStringList();
    QTest::newRow("limit 1, start is a repository")
        << QStringList{".git/"} << root << 1 << QStringList{""};
    QTest::newRow("limit 0") << QStringList{".git/"} << root << 0 << QStringList();
    QTest::newRow("negative limit") << QStringList{".git/"} << root << -1 << QStringList();

    QTest::newRow("start is a repository: nothing below")
        << QStringList{".git/", "sub/.git/"} << root << 5 << QStringList{""};
    QTest::newRow("start kept with its trailing slash")
        << QStringList{"r/.git/"} << "r/" << 5 << QStringList{"r/"};
    QTest::newRow("no doubled slash below a trailing slash")
        << QStringList{"top/a/.git/"} << "top/" << 5 << QStringList{"top/a"};
    QTest::newRow("nested repository not reported")
        << QStringList{"outer/.git/", "outer/inner/.git/"} << root << 5 << QStringList{"outer"};

    QTest::newRow("skipped and hidden folders")
        << QStringList{"node_modules/x/.git/", "Pods/x/.git/",    "build/x/.git/",
                       "DerivedData/x/.git/",  ".hidden/x/.git/", ".config/.git/"}
        << root << 5 << QStringList();
    QTest::newRow("skip names are case-sensitive")
        << QStringList{"Build/x/.git/", "node_Modules/y/.git/", "pods/z/.git/"} << root << 5
        << QStringList{"Build/x", "node_Modules/y", "pods/z"};

    QTest::newRow(".git file") << QStringList{"worktree/.git"} << root << 5
                               << QStringList{"worktree"};
    QTest::newRow(".git link to a folder")
        << QStringList{"store/", "a/.git -> ../store"} << root << 5 << QStringList{"a"};
    QTest::newRow("dangling .git link")
        << QStringList{"a/.git -> ../nowhere"} << root << 5 << QStringList();

    QTest::newRow("pre-order in byte order of names")
        << QStringList{"b/.git/", "a/y/z/.git/", "é/.git/", "a/x/.git/", "C/.git/", "B/.git/"}
        << root << 5 << QStringList{"B", "C", "a/x", "a/y/z", "b", "é"};
    QTest::newRow("files, links to files, dangling links skipped")
        << QStringList{"a/.git/", "b -> nowhere", "c", "d -> c", "e/.git/"} << root << 5
        << QStringList{"a", "e"};
    QTest::newRow("link to a folder followed")
        << QStringList{"outside/repo/.git/", "inside/link -> ../outside/repo"} << "inside" << 5
        << QStringList{"inside/link"};
    QTest::newRow("link cycle ends")
        << QStringList{"top/a/loop -> ..", "top/b/.git/"} << "top" << 5 << QStringList{"top/b"};
    QTest::newRow("one repository under two paths")
        << QStringList{"top/b/repo/.git/", "top/c -> b/repo"} << "top" << 5
        << QStringList{"top/b/repo"};

    QTest::newRow("missing start") << QStringList() << "missing" << 5 << QStringList();
    // As root no folder is unreadable; a start that cannot be listed takes the same way out.
    QTest::newRow("start is a file") << QStringList{"file"} << "file" << 5 << QStringList();
    if (::geteuid() != 0)
        QTest::newRow("unreadable folder") << QStringList{"a/.git/", "locked/x/.git/", "z/.git/"}
                                           << root << 5 << QStringList{"a", "z"};

    QTest::newRow("names as they are")
        << QStringList{"with space/.git/", "new\nline/.git/", "Ærø 東京/.git/", "-dash/.git/",
                       "--output=x/.git/"}
        << root << 5 << QStringList{"--output=x", "-dash", "new\nline", "with space", "Ærø 東京"};
    QTest::newRow("no Unicode normalisation")
        << QStringList{QStringLiteral("caf\u00e9/.git/"), QStringLiteral("cafe\u0301/.git/")}
        << root << 5 << QStringList{QStringLiteral("cafe\u0301"), QStringLiteral("caf\u00e9")};
}

void DiscoveryTest::scan() {
    QFETCH(QStringList, tree);
    QFETCH(QString, start);
    QFETCH(int, maxDepth);
    QFETCH(QStringList, expected);

    const QString root = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(makeTree(root, tree));
    if (tree.contains(QStringLiteral("locked/x/.git/")))
        QVERIFY(::chmod(QFile::encodeName(root + QStringLiteral("/locked")).constData(), 0) == 0);

    const auto absolute = [&root](const QString& relative) {
        return relative.isEmpty() ? root : root + u'/' + relative;
    };
    QStringList expectedPaths;
    for (const QString& path : expected)
        expectedPaths.append(absolute(path));

    GitService git;
    const QStringList found = QCoro::waitFor(git.scanForRepositories(absolute(start), maxDepth));
    ::chmod(QFile::encodeName(root + QStringLiteral("/locked")).constData(), 0700);
    QCOMPARE(found, expectedPaths);
}

QTEST_GUILESS_MAIN(DiscoveryTest)
#include "tst_discovery.moc"
