/*
 * Checks which folders GitService::scanForRepositories reports, in what order and under which
 * spelling. Each row describes a small tree as text; makeTree builds it in a folder named after
 * the row, and scan() compares the answer with the expected paths. The .git entries are empty
 * folders, files or links, so these tests show what the walk itself accepts without any real
 * repository. One row depends on a folder that may not be listed, so under root it is run again in
 * a child process as another user.
 */
#include "CapturedLog.h"
#include "TestEnvironment.h"
#include "git/GitService.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Builds a tree below root: "a/b/" is a folder, "a/f" an empty file, "a/l -> t" a symbolic
// link with target text t.
bool makeTree(const QString& root, const QStringList& entries) {
    // Entries are handled in order and parents are made on demand, so a row need not list them.
    // With no entries not even root is created, which is what the "missing start" row uses.
    for (const QString& entry : entries) {
        // For "a/.git -> ../store" the arrow is at index 6: the link is made at a/.git, and its
        // text, from index 10 on, is "../store". The text is stored as it is, so it resolves from
        // the link's own folder and may lead nowhere.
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
            // The temporary QFile closes at once, leaving an empty file.
            return false;
        }
    }
    return true;
}

// Runs the current row in a copy of this test as an unprivileged user: root lists any folder.
void runRowUnprivileged() {
    // QSKIP and QVERIFY return from this function only, which is why scan() returns right after
    // calling it.
    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody || nobody->pw_uid == 0)
        QSKIP("there is no unprivileged user to run this row as");
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (setpriv.isEmpty())
        QSKIP("setpriv is needed to run this row as an unprivileged user");
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    // The last argument, "scan:" plus the row's tag, makes the child run this single row. There
    // geteuid() is no longer 0, so the row is carried out instead of being handed on again.
    // Clearing the groups drops root's supplementary groups, which a change of uid and gid leaves
    // in place.
    child.start(setpriv, {QStringLiteral("--reuid=%1").arg(nobody->pw_uid),
                          QStringLiteral("--regid=%1").arg(nobody->pw_gid),
                          QStringLiteral("--clear-groups"), QCoreApplication::applicationFilePath(),
                          QStringLiteral("scan:") + QString::fromUtf8(QTest::currentDataTag())});
    QVERIFY(child.waitForFinished(120'000));
    const QByteArray output = child.readAll();
    // 126 and 127: setpriv could not start the test, which user nobody may not reach.
    if (child.exitCode() == 126 || child.exitCode() == 127)
        QSKIP(qPrintable(QStringLiteral("user nobody cannot run this test: ") +
                         QString::fromLocal8Bit(output.trimmed())));
    // The child's merged output becomes the failure message, since its own checks are not seen
    // here otherwise.
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
             output.constData());
}

} // namespace

class DiscoveryTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void scan_data();
    void scan();
    void namesThatAreNotUtf8AreSkipped();

private:
    // Shared by all rows; they stay apart because each builds below a folder named after its tag.
    QTemporaryDir m_dir;
};

void DiscoveryTest::initTestCase() {
    TestEnvironment::isolate();
    QVERIFY(m_dir.isValid());
}

void DiscoveryTest::scan_data() {
    // "tree", "start" and "expected" are relative to the row's own folder, and an empty path
    // stands for that folder itself.
    QTest::addColumn<QStringList>("tree");
    QTest::addColumn<QString>("start");
    QTest::addColumn<int>("maxDepth");
    QTest::addColumn<QStringList>("expected");

    const QString root; // the test's folder itself
    const QStringList deep{QStringLiteral("a/b/.git/")};
    // The limit counts levels of folders tested, with the start as the first: the start is 1, "a"
    // is 2 and "a/b" is 3. So limit 3 finds a/b and limit 2 does not.
    QTest::newRow("depth 2 within limit 3") << deep << root << 3 << QStringList{"a/b"};
    QTest::newRow("depth 2 beyond limit 2") << deep << root << 2 << QStringList();
    QTest::newRow("limit 1 tests only the start")
        << QStringList{"a/.git/"} << root << 1 << QStringList();
    QTest::newRow("limit 1, start is a repository")
        << QStringList{".git/"} << root << 1 << QStringList{""};
    QTest::newRow("limit 0") << QStringList{".git/"} << root << 0 << QStringList();
    QTest::newRow("negative limit") << QStringList{".git/"} << root << -1 << QStringList();

    // A repository ends the walk at its own folder, hence "sub" is not reported although it has a
    // .git too.
    QTest::newRow("start is a repository: nothing below")
        << QStringList{".git/", "sub/.git/"} << root << 5 << QStringList{""};
    QTest::newRow("start kept with its trailing slash")
        << QStringList{"r/.git/"} << "r/" << 5 << QStringList{"r/"};
    QTest::newRow("no doubled slash below a trailing slash")
        << QStringList{"top/a/.git/"} << "top/" << 5 << QStringList{"top/a"};
    QTest::newRow("nested repository not reported")
        << QStringList{"outer/.git/", "outer/inner/.git/"} << root << 5 << QStringList{"outer"};

    // The names are passed over at any place in the walk: what lies below them is not found, and
    // .config is not reported even though it is a repository itself.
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
    // A .git link counts when its target exists, as in the row above; here it leads nowhere.
    QTest::newRow("dangling .git link")
        << QStringList{"a/.git -> ../nowhere"} << root << 5 << QStringList();

    // Byte order puts B and C before the lower-case names and "é", which starts with 0xC3 in
    // UTF-8, after them. The tree is listed out of order so that creation order cannot give the
    // right answer by chance.
    QTest::newRow("pre-order in byte order of names")
        << QStringList{"b/.git/", "a/y/z/.git/", "é/.git/", "a/x/.git/", "C/.git/", "B/.git/"}
        << root << 5 << QStringList{"B", "C", "a/x", "a/y/z", "b", "é"};
    QTest::newRow("files, links to files, dangling links skipped")
        << QStringList{"a/.git/", "b -> nowhere", "c", "d -> c", "e/.git/"} << root << 5
        << QStringList{"a", "e"};
    QTest::newRow("link to a folder followed")
        << QStringList{"outside/repo/.git/", "inside/link -> ../outside/repo"} << "inside" << 5
        << QStringList{"inside/link"};
    // top/a/loop leads back to top. The walk must neither go round nor report top/b again as
    // top/a/loop/b.
    QTest::newRow("link cycle ends")
        << QStringList{"top/a/loop -> ..", "top/b/.git/"} << "top" << 5 << QStringList{"top/b"};
    // b sorts before c, so the repository is reported under the path met first, and the link to
    // the same folder adds nothing.
    QTest::newRow("one repository under two paths")
        << QStringList{"top/b/repo/.git/", "top/c -> b/repo"} << "top" << 5
        << QStringList{"top/b/repo"};

    QTest::newRow("missing start") << QStringList() << "missing" << 5 << QStringList();
    QTest::newRow("start is a file") << QStringList{"file"} << "file" << 5 << QStringList();
    QTest::newRow("unreadable folder") << QStringList{"a/.git/", "locked/x/.git/", "z/.git/"}
                                       << root << 5 << QStringList{"a", "z"};

    QTest::newRow("names as they are")
        << QStringList{"with space/.git/", "new\nline/.git/", "Ærø 東京/.git/", "-dash/.git/",
                       "--output=x/.git/"}
        << root << 5 << QStringList{"--output=x", "-dash", "new\nline", "with space", "Ærø 東京"};
    // Both names look alike, but one holds U+00E9 (bytes C3 A9) and the other "e" followed by
    // U+0301 (65 CC 81). They are two folders, and 65 sorts before C3.
    QTest::newRow("no Unicode normalisation")
        << QStringList{QStringLiteral("caf\u00e9/.git/"), QStringLiteral("cafe\u0301/.git/")}
        << root << 5 << QStringList{QStringLiteral("cafe\u0301"), QStringLiteral("caf\u00e9")};
}

void DiscoveryTest::scan() {
    QFETCH(QStringList, tree);
    QFETCH(QString, start);
    QFETCH(int, maxDepth);
    QFETCH(QStringList, expected);

    // Recognises the one row that needs a folder without permissions, by its tree.
    const bool locked = tree.contains(QStringLiteral("locked/x/.git/"));
    if (locked && ::geteuid() == 0) {
        runRowUnprivileged();
        return;
    }
    const QString root = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(makeTree(root, tree));
    if (locked)
        QVERIFY(::chmod(QFile::encodeName(root + QStringLiteral("/locked")).constData(), 0) == 0);

    const auto absolute = [&root](const QString& relative) {
        return relative.isEmpty() ? root : root + u'/' + relative;
    };
    QStringList expectedPaths;
    for (const QString& path : expected)
        expectedPaths.append(absolute(path));

    GitService git;
    // A row without repositories expects an empty list, which is not the same as std::nullopt, so
    // the comparison below is made on the optional.
    const std::optional<QStringList> found =
        QCoro::waitFor(git.scanForRepositories(absolute(start), maxDepth));
    ::chmod(QFile::encodeName(root + QStringLiteral("/locked")).constData(), 0700);
    QCOMPARE(found, std::optional(expectedPaths));
}

void DiscoveryTest::namesThatAreNotUtf8AreSkipped() {
    // As text the name would turn into U+FFFD: a path that does not exist, tracked for ever.
    const QString root = m_dir.filePath(QStringLiteral("not UTF-8"));
    QVERIFY(makeTree(root, {QStringLiteral("good/.git/")}));
    // Built as bytes, because 0xFF cannot occur in UTF-8 and a QString could not carry the name to
    // mkdir unchanged.
    const QByteArray bad = QFile::encodeName(root) + "/bad\xff";
    QCOMPARE(::mkdir(bad.constData(), 0700), 0);
    QCOMPARE(::mkdir((bad + "/.git").constData(), 0700), 0);
    const QByteArray file = QFile::encodeName(root) + "/file\xff";
    QCOMPARE(::close(::creat(file.constData(), 0600)), 0);
    // QTemporaryDir cannot name them to remove them.
    const auto remove = qScopeGuard([&] {
        ::rmdir((bad + "/.git").constData());
        ::rmdir(bad.constData());
        ::unlink(file.constData());
    });
    const CapturedLog log;

    GitService git;
    const std::optional<QStringList> found = QCoro::waitFor(git.scanForRepositories(root, 5));

    QCOMPARE(found, std::optional(QStringList{root + QStringLiteral("/good")}));
    // One line for the folder and none for the file with a similar name: files are no candidates,
    // so skipping one is not worth a message. The odd byte is logged in its escaped form, \xff.
    QCOMPARE(log.lines(),
             QStringList{QStringLiteral("Skipping a folder whose name is not valid UTF-8: ") +
                         root + QStringLiteral("/bad\\xff")});
}

QTEST_GUILESS_MAIN(DiscoveryTest)
#include "tst_discovery.moc"
