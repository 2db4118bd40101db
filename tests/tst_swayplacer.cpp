/*
 * Tests how SwayPlacer puts the popup next to the bar over sway's IPC socket, when it gives up,
 * and how it spots a user's own placement rule. FakeSway listens on a socket in a temporary
 * directory and answers from plain fields that a test sets up, moving its popup rectangle as
 * commands arrive. The placer reports through placed or gaveUp, and the test then compares that
 * with the fake's rectangle and recorded commands. Both ends live in one thread, so messages flow
 * while the test runs the event loop in wait() or a QTRY macro.
 */
#include "tray/SwayPlacer.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <algorithm>
#include <functional>

using namespace std::chrono_literals;

namespace {

// placesItNextToTheBar() spells this id out in the command prefix it expects, so the two must
// change together.
constexpr qint64 popupId = 12;
constexpr qint64 settingsId = 7;

QJsonObject rectJson(const QRect& rect) {
    return {{"x", rect.x()}, {"y", rect.y()}, {"width", rect.width()}, {"height", rect.height()}};
}

// sway as far as the placer sees it: one output with a bar, a workspace holding the settings
// window and the popup (both of this process), and a pointer. Commands move the popup as sway
// does; every command is recorded.
class FakeSway : public QObject {
public:
    QRect output{0, 0, 1280, 720};
    // The output less the bar, here a strip of 30 pixels at the top. The fake reports it as the
    // workspace's rectangle, and the pointer below starts inside the strip.
    QRect usable{0, 30, 1280, 690};
    QPoint pointer{1265, 16};
    QRect popup{490, 200, 300, 350};
    // Decides both where tree() lists the popup and whether run() lets it be moved.
    bool floating = true;
    // Trees sent without the popup before it appears, as before it is mapped.
    int unmappedTrees = 0;
    // Requests are still read but get no reply, which differs from a missing socket: the
    // connection succeeds and the placer has to run out of time.
    bool silent = false;
    bool refuseMoves = false;
    QString config = QStringLiteral("output HEADLESS-1 resolution 1280x720\nbar {\n}\n");
    QStringList commands;

    explicit FakeSway(const QString& path) {
        // A socket file left at this path would make listen() fail.
        QLocalServer::removeServer(path);
        m_server.listen(path);
        connect(&m_server, &QLocalServer::newConnection, this, [this] {
            while (QLocalSocket* socket = m_server.nextPendingConnection()) {
                connect(socket, &QLocalSocket::readyRead, this, [this, socket] { serve(socket); });
                // The socket belongs to the server until then. Deleting it later lets handlers
                // that are still running finish first.
                connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    bool isListening() const { return m_server.isListening(); }

    QStringList moves() const { return commands.filter(QStringLiteral("move absolute position")); }

private:
    // A read may bring part of a message or several at once. Bytes collect per socket, complete
    // messages are answered in order, and a remainder waits for the next readyRead.
    void serve(QLocalSocket* socket) {
        QByteArray& buffer = m_buffers[socket];
        buffer += socket->readAll();
        // A message starts with a header of 14 bytes: 6 of magic, then the payload length and the
        // type, 4 bytes each. A payload of 20 bytes is therefore complete at 34.
        while (buffer.size() >= 14) {
            const quint32 length = qFromLittleEndian<quint32>(buffer.constData() + 6);
            const quint32 type = qFromLittleEndian<quint32>(buffer.constData() + 10);
            if (buffer.size() < 14 + qsizetype(length))
                return;
            const QByteArray payload = buffer.mid(14, length);
            // Taken out before the silent check, so an ignored request does not block the ones
            // after it.
            buffer.remove(0, 14 + length);
            if (silent)
                continue;
            // The reply repeats the request's type and is framed with the placer's own helper.
            socket->write(SwayPlacer::message(type, answer(type, payload)));
        }
    }

    // Types are those of the i3 protocol that sway speaks: 0 runs a command, 1 lists workspaces, 4
    // returns the tree and 9 the config. Other requests get an empty list.
    QByteArray answer(quint32 type, const QByteArray& payload) {
        switch (type) {
        case 0:
            return QJsonDocument(QJsonArray{run(QString::fromUtf8(payload))}).toJson();
        case 1:
            return QJsonDocument(QJsonArray{QJsonObject{
                                     {"name", "1"}, {"focused", true}, {"rect", rectJson(usable)}}})
                .toJson();
        case 4:
            return QJsonDocument(tree()).toJson();
        case 9:
            return QJsonDocument(QJsonObject{{"config", config}}).toJson();
        }
        return "[]";
    }

    QJsonObject run(const QString& command) {
        // Recorded before any check, so refused commands show up in the list as well.
        commands.append(command);
        // A command without this exact prefix fails, so one aimed at the settings window cannot
        // move the popup.
        if (!command.startsWith(QStringLiteral("[con_id=%1] ").arg(popupId)))
            return {{"success", false}, {"error", "No matching node"}};
        if (!floating || refuseMoves)
            return {{"success", false},
                    {"error", "Only floating containers can be moved to an absolute position"}};
        static const QRegularExpression absolute(
            QStringLiteral("move absolute position (-?\\d+) (-?\\d+)$"));
        // Anything that is neither of the two moves reports success and leaves the popup where it
        // is.
        if (const QRegularExpressionMatch match = absolute.match(command); match.hasMatch()) {
            popup.moveTo(match.captured(1).toInt(), match.captured(2).toInt());
        } else if (command.endsWith(QStringLiteral("move position cursor"))) {
            // Centred on the pointer, kept on the output (not off the bar).
            const auto clamp = [](int value, int low, int high) {
                // std::clamp needs low to be no greater than high. For a popup larger than the
                // output the upper bound drops below the lower one, and then the left or top edge
                // wins.
                return std::clamp(value, low, std::max(low, high));
            };
            // QRect::right() is the last pixel inside, hence the + 1. With the default fields x is
            // 1265 - 150 = 1115, held to 1279 - 300 + 1 = 980, and y is 16 - 175, held to 0. That
            // covers the bar, so the placer has to make a second move.
            popup.moveTo(clamp(pointer.x() - popup.width() / 2, output.left(),
                               output.right() - popup.width() + 1),
                         clamp(pointer.y() - popup.height() / 2, output.top(),
                               output.bottom() - popup.height() + 1));
        }
        return {{"success", true}};
    }

    // Both windows carry the same process and app id, so the title is what tells the popup from
    // the settings window.
    QJsonObject window(qint64 id, const QString& name, const QRect& rect, bool isFloating) const {
        return {{"id", id},
                {"type", isFloating ? "floating_con" : "con"},
                {"name", name},
                {"app_id", "tallowick"},
                {"pid", QCoreApplication::applicationPid()},
                {"rect", rectJson(rect)},
                {"nodes", QJsonArray()},
                {"floating_nodes", QJsonArray()}};
    }

    // Not const, because each request uses up one of the trees that lack the popup.
    QJsonObject tree() {
        QJsonArray floatingNodes{window(settingsId, QStringLiteral("Tallowick Settings"),
                                        QRect(400, 200, 450, 380), true)};
        QJsonArray tiled;
        if (unmappedTrees > 0) {
            --unmappedTrees;
        } else {
            const QJsonObject node = window(popupId, QStringLiteral("Tallowick"), popup, floating);
            (floating ? floatingNodes : tiled).append(node);
        }
        const QJsonObject workspace{{"id", 4},
                                    {"type", "workspace"},
                                    {"rect", rectJson(usable)},
                                    {"nodes", tiled},
                                    {"floating_nodes", floatingNodes}};
        const QJsonObject screen{{"id", 3},
                                 {"type", "output"},
                                 {"rect", rectJson(output)},
                                 {"nodes", QJsonArray{workspace}}};
        return {{"id", 1}, {"type", "root"}, {"nodes", QJsonArray{screen}}};
    }

    QLocalServer m_server;
    QHash<QLocalSocket*, QByteArray> m_buffers;
};

// Has to agree with the popup node built in tree(), or the placer would not find its window.
SwayPlacer::Window ourPopup() {
    return {.pid = QCoreApplication::applicationPid(),
            .appId = QStringLiteral("tallowick"),
            .title = QStringLiteral("Tallowick"),
            .x11Id = 0};
}

} // namespace

using Arrange = std::function<void(FakeSway&)>;
Q_DECLARE_METATYPE(Arrange)

class SwayPlacerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void placesItNextToTheBar_data();
    void placesItNextToTheBar();
    void leavesItWhereItIs_data();
    void leavesItWhereItIs();
    void aResizeKeepsTheBarEdge();
    void aResizeWhilePlacingWaitsForIt();
    void userRules_data();
    void userRules();

private:
    QString socketPath() const { return m_dir.filePath(QStringLiteral("sway-ipc.sock")); }
    QTemporaryDir m_dir;
};

void SwayPlacerTest::placesItNextToTheBar_data() {
    QTest::addColumn<Arrange>("arrange");
    QTest::addColumn<QPoint>("topLeft");

    // The cursor move ends at (980, 0), under the bar, and the usable area starts at 30.
    QTest::newRow("bar on top, pointer on the icon")
        << Arrange([](FakeSway&) {}) << QPoint(980, 30);
    // The cursor move is held to y = 720 - 350 = 370, where the popup would overlap the bar. Its
    // bottom belongs at 690, so y becomes 340.
    QTest::newRow("bar at the bottom") << Arrange([](FakeSway& sway) {
        sway.usable = QRect(0, 0, 1280, 690);
        sway.pointer = QPoint(1265, 705);
    }) << QPoint(980, 340);
    // Here x is corrected, from 0 to the usable area's 40, while y stays at 300 - 175 = 125.
    QTest::newRow("bar on the left") << Arrange([](FakeSway& sway) {
        sway.usable = QRect(40, 0, 1240, 720);
        sway.pointer = QPoint(20, 300);
    }) << QPoint(40, 125);
    // Opened from a notification or the menu, with the pointer elsewhere: at the pointer.
    QTest::newRow("pointer on the desktop")
        << Arrange([](FakeSway& sway) { sway.pointer = QPoint(640, 400); }) << QPoint(490, 225);
    QTest::newRow("in the tree only after a while")
        << Arrange([](FakeSway& sway) { sway.unmappedTrees = 3; }) << QPoint(980, 30);
    // 700 pixels do not fit into 690. Lining up the bottom would give y = 20 and cover the bar, so
    // the top edge goes first and the bottom runs off.
    QTest::newRow("taller than the screen leaves: its top at the bar")
        << Arrange([](FakeSway& sway) { sway.popup.setHeight(700); }) << QPoint(980, 30);
}

void SwayPlacerTest::placesItNextToTheBar() {
    QFETCH(Arrange, arrange);
    FakeSway sway(socketPath());
    QVERIFY(sway.isListening());
    arrange(sway);
    SwayPlacer placer(socketPath());
    QSignalSpy placed(&placer, &SwayPlacer::placed);
    QSignalSpy gaveUp(&placer, &SwayPlacer::gaveUp);
    placer.placeAtPointer(ourPopup());
    QVERIFY2(placed.wait(), gaveUp.isEmpty() ? "" : qPrintable(gaveUp.first().first().toString()));
    QFETCH(QPoint, topLeft);
    QCOMPARE(placed.first().first().toPoint(), topLeft);
    // The signal and the fake's rectangle are checked separately: a position could be reported
    // without having been applied.
    QCOMPARE(sway.popup.topLeft(), topLeft);
    // The popup, never the settings window of the same process.
    for (const QString& command : std::as_const(sway.commands))
        QVERIFY2(command.startsWith(QStringLiteral("[con_id=12] ")), qPrintable(command));
}

// The reason column holds just the start of the text sent with gaveUp, since the rest may vary.
void SwayPlacerTest::leavesItWhereItIs_data() {
    QTest::addColumn<Arrange>("arrange");
    QTest::addColumn<bool>("listening");
    QTest::addColumn<QString>("reason");

    QTest::newRow("no sway") << Arrange([](FakeSway&) {}) << false << "sway's socket";
    QTest::newRow("sway does not answer") << Arrange([](FakeSway& sway) { sway.silent = true; })
                                          << true << "sway did not answer in time";
    // Far more trees than can be asked for within the patience set below, so the popup does not
    // turn up before time runs out.
    QTest::newRow("never in the tree")
        << Arrange([](FakeSway& sway) { sway.unmappedTrees = 1'000'000; }) << true
        << "sway did not answer in time";
    QTest::newRow("tiled by the user's rules")
        << Arrange([](FakeSway& sway) { sway.floating = false; }) << true << "the window is tiled";
    QTest::newRow("a move refused")
        << Arrange([](FakeSway& sway) { sway.refuseMoves = true; }) << true << "sway refused";
    // The user's own place for it wins.
    QTest::newRow("placed by the user's rule") << Arrange([](FakeSway& sway) {
        sway.config +=
            QStringLiteral("for_window [app_id=\"tallowick\"] move absolute position 5 40\n");
    }) << true << "a for_window rule";
}

void SwayPlacerTest::leavesItWhereItIs() {
    QFETCH(Arrange, arrange);
    QFETCH(bool, listening);
    QFETCH(QString, reason);
    // Stays empty for the row without sway, so nothing listens at the path. Otherwise the fake is
    // built in place, as a QObject cannot be copied.
    std::optional<FakeSway> sway;
    if (listening)
        arrange(sway.emplace(socketPath()));
    const QRect before = sway ? sway->popup : QRect();
    SwayPlacer placer(socketPath());
    // Shortens the wait for the rows that can end just by running out of time.
    placer.setPatience(300ms);
    QSignalSpy placed(&placer, &SwayPlacer::placed);
    QSignalSpy gaveUp(&placer, &SwayPlacer::gaveUp);
    placer.placeAtPointer(ourPopup());
    // A missing socket is known at once.
    QTRY_VERIFY(!gaveUp.isEmpty());
    QVERIFY2(gaveUp.first().first().toString().startsWith(reason),
             qPrintable(gaveUp.first().first().toString()));
    // A request ends in one of the two signals, not both.
    QVERIFY(placed.isEmpty());
    if (sway && !sway->refuseMoves)
        QCOMPARE(sway->popup, before);
}

// sway keeps a floating window's top left corner when it changes size: above a bar at the
// bottom the popup must come down again, below a bar on top nothing moves.
void SwayPlacerTest::aResizeKeepsTheBarEdge() {
    FakeSway sway(socketPath());
    sway.usable = QRect(0, 0, 1280, 690);
    sway.pointer = QPoint(1265, 705);
    SwayPlacer placer(socketPath());
    QSignalSpy placed(&placer, &SwayPlacer::placed);
    placer.placeAtPointer(ourPopup());
    QVERIFY(placed.wait());
    QCOMPARE(sway.popup.topLeft(), QPoint(980, 340));

    sway.popup.setHeight(250);
    // The popup shrank from 350 to 250 with its top still at 340, so its bottom is at 590.
    // Returning it to the bar's edge at 690 takes y = 440.
    placer.keepInside(ourPopup());
    QVERIFY(placed.wait());
    QCOMPARE(sway.popup, QRect(980, 440, 300, 250));
    // The single cursor move is from the first placement. A resize must not follow the pointer,
    // which may have moved away since.
    QCOMPARE(sway.commands.filter(QStringLiteral("cursor")).size(), 1);

    sway.usable = QRect(0, 30, 1280, 690);
    sway.pointer = QPoint(1265, 16);
    placer.placeAtPointer(ourPopup());
    QVERIFY(placed.wait());
    QCOMPARE(sway.popup.topLeft(), QPoint(980, 30));
    // Counted before the popup grows. From y = 30 a height of 500 still fits above 720, so placed
    // must arrive without another absolute move.
    const qsizetype moves = sway.moves().size();
    sway.popup.setHeight(500);
    placer.keepInside(ourPopup());
    QVERIFY(placed.wait());
    QCOMPARE(sway.popup, QRect(980, 30, 300, 500));
    QCOMPARE(sway.moves().size(), moves);
}

// The popup's content settles just after it opens: the resize must not cut the first
// placement short, and is looked at after it.
void SwayPlacerTest::aResizeWhilePlacingWaitsForIt() {
    FakeSway sway(socketPath());
    SwayPlacer placer(socketPath());
    QSignalSpy placed(&placer, &SwayPlacer::placed);
    placer.placeAtPointer(ourPopup());
    // Called before the event loop has run, so no answer to the first request can have been
    // handled yet.
    placer.keepInside(ourPopup());
    QTRY_COMPARE(placed.size(), 2);
    QCOMPARE(sway.popup.topLeft(), QPoint(980, 30));
    // A placement started over would have sent the cursor move twice.
    QCOMPARE(sway.commands.filter(QStringLiteral("cursor")).size(), 1);
}

void SwayPlacerTest::userRules_data() {
    QTest::addColumn<QString>("config");
    QTest::addColumn<bool>("placesIt");
    QTest::newRow("quoted") << "for_window [app_id=\"tallowick\"] move absolute position 970 30"
                            << true;
    // Covers leading blanks, a value without quotes, and an app id that is not the first
    // criterion.
    QTest::newRow("bare, with a title")
        << "  for_window [title=\"^Tallowick$\" app_id=tallowick] move position cursor" << true;
    QTest::newRow("anchored pattern")
        << "for_window [app_id=\"^tallowick$\"] move position center" << true;
    // The app id begins with the popup's but names another program, so a match on the beginning is
    // not enough.
    QTest::newRow("another program")
        << "for_window [app_id=\"tallowick-notes\"] move position 1 1" << false;
    // The criteria fit the popup, but without a move command the rule leaves the placing to the
    // placer.
    QTest::newRow("a rule that does not move it")
        << "for_window [app_id=\"tallowick\"] border none" << false;
    QTest::newRow("commented out")
        << "# for_window [app_id=\"tallowick\"] move position 1 1" << false;
}

void SwayPlacerTest::userRules() {
    QFETCH(QString, config);
    // QTEST fetches the expected value from the named column itself, so that one needs no QFETCH.
    QTEST(SwayPlacer::hasUserRule(config, QStringLiteral("tallowick")), "placesIt");
}

// Sockets and signals need an event loop but no display, and a QCoreApplication provides that.
QTEST_GUILESS_MAIN(SwayPlacerTest)
#include "tst_swayplacer.moc"
