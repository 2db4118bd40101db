/*
 * Checks the tray popup through its public methods and signals: placement, window type, size,
 * closing and focus. The choices that need no window, such as placement() and kindForPlatform(),
 * are called with plain values. The other tests open a popup and, where exposure, activation or
 * focus matters, wait for it, since the window system answers through the event loop. Content
 * stands in for the dashboard, and a change of its wanted size is what makes an open popup resize.
 * A FakeQuietPeriod replaces the clock where the time since hiding counts.
 */
#include "FakeQuietPeriod.h"
#include "tray/PopupWindow.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

Q_DECLARE_METATYPE(PopupWindow::Kind)

using namespace std::chrono_literals;

namespace {

// Content whose wanted size the test sets, as the dashboard's changes with its rows and with
// the year shown.
class Content : public QWidget {
public:
    explicit Content(int height)
        : m_height(height) {}
    // updateGeometry() tells Qt that sizeHint() has changed. Without it the popup would get no
    // word of the new height and keep its old size.
    void setWantedHeight(int height) {
        m_height = height;
        updateGeometry();
    }
    void setWantedWidth(int width) {
        m_width = width;
        updateGeometry();
    }
    QSize sizeHint() const override { return QSize(m_width, m_height); }

private:
    int m_height;
    int m_width = 300;
};

// Searches the children of the application's accessible object. Qt caches one interface per
// object, so comparing pointers is enough.
bool isListedByTheApplication(QWidget* window) {
    QAccessibleInterface* application = QAccessible::queryAccessibleInterface(qApp);
    QAccessibleInterface* wanted = QAccessible::queryAccessibleInterface(window);
    for (int i = 0; i < application->childCount(); ++i) {
        if (application->child(i) == wanted)
            return true;
    }
    return false;
}

} // namespace

// Qt Test runs the private slots as tests; one ending in _data runs before its namesake and fills
// the rows for it.
class PopupWindowTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void placement_data();
    void placement();
    void kindFollowsThePlatform_data();
    void kindFollowsThePlatform();
    void toolWindowsScreenReadersList_data();
    void toolWindowsScreenReadersList();
    void heightFollowsTheContentWithinTheScreen();
    void clickThatClosedThePopupDoesNotReopenIt();
    void onlyAnOrdinaryWindowReportsItsClosing();
    void escapeAndLostFocusCloseIt_data();
    void escapeAndLostFocusCloseIt();
    void focusGoesBackWhereItCameFrom();
    void opensAtItsFirstControlAndWidensForItsContent();
};

// The rows place a popup of 300 by 350. A null anchor means that the icon's geometry is unknown,
// and then the pointer decides.
void PopupWindowTest::placement_data() {
    QTest::addColumn<QRect>("anchor");
    QTest::addColumn<QPoint>("pointer");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QPoint>("topLeft");

    const QRect screen(0, 0, 1920, 1080);
    const QRect belowTopPanel(0, 28, 1920, 1052);
    // The icon covers x 1000 to 1023, whose centre QRect rounds down to 1011, and 1011 - 150 =
    // 861. The icon ends at y 25, still beside the panel, so the popup starts at 28 with the
    // available area.
    QTest::newRow("below the icon, centred on it")
        << QRect(1000, 2, 24, 24) << QPoint() << belowTopPanel << QPoint(861, 28);
    // Centred, the popup would run past the right edge; 1920 - 300 = 1620 is the last x at which
    // it fits.
    QTest::newRow("icon at the right edge: kept on screen")
        << QRect(1890, 2, 24, 24) << QPoint() << belowTopPanel << QPoint(1620, 28);
    QTest::newRow("icon at the left edge: kept on screen")
        << QRect(4, 2, 24, 24) << QPoint() << belowTopPanel << QPoint(0, 28);
    // The available area ends at 1052, above the panel, and 1052 - 350 = 702.
    QTest::newRow("panel at the bottom: above the icon")
        << QRect(1000, 1054, 24, 24) << QPoint() << QRect(0, 0, 1920, 1052) << QPoint(861, 702);
    QTest::newRow("no geometry: at the pointer")
        << QRect() << QPoint(500, 40) << belowTopPanel << QPoint(500, 40);
    // The popup's last pixel lands on the pointer: 1601 + 299 = 1900 and 721 + 349 = 1070.
    QTest::newRow("no geometry, pointer at the lower right: opens up and left")
        << QRect() << QPoint(1900, 1070) << screen << QPoint(1601, 721);
    QTest::newRow("pointer over a top panel: pushed below it")
        << QRect() << QPoint(700, 10) << belowTopPanel << QPoint(700, 28);
    QTest::newRow("second screen")
        << QRect(3000, 2, 24, 24) << QPoint() << QRect(1920, 28, 1280, 996) << QPoint(2861, 28);
    // 300 by 350 cannot fit in 240 by 300. The top left corner wins, so the popup runs off to the
    // right and below.
    QTest::newRow("screen smaller than the popup: its top left")
        << QRect(100, 0, 24, 24) << QPoint() << QRect(0, 20, 240, 300) << QPoint(0, 20);
}

void PopupWindowTest::placement() {
    QFETCH(QRect, anchor);
    QFETCH(QPoint, pointer);
    QFETCH(QRect, available);

    const QSize size(300, 350);
    const QRect frame = PopupWindow::placement(anchor, pointer, size, available);
    QCOMPARE(frame.size(), size);
    QTEST(frame.topLeft(), "topLeft");
    // Leaves out the row whose screen is too small, where no frame of this size could lie within
    // the area.
    if (available.width() >= frame.width() && available.height() >= frame.height())
        QVERIFY(available.contains(frame));
}

void PopupWindowTest::kindFollowsThePlatform_data() {
    QTest::addColumn<QString>("platform");
    QTest::addColumn<PopupWindow::Kind>("kind");
    QTest::newRow("xcb") << "xcb" << PopupWindow::Kind::Anchored;
    QTest::newRow("wayland") << "wayland" << PopupWindow::Kind::Floating;
    // The plugin name has more than one form, so a comparison with "wayland" alone would miss this
    // one.
    QTest::newRow("wayland-egl") << "wayland-egl" << PopupWindow::Kind::Floating;
    QTest::newRow("offscreen") << "offscreen" << PopupWindow::Kind::Anchored;
}

void PopupWindowTest::kindFollowsThePlatform() {
    QFETCH(QString, platform);
    QTEST(PopupWindow::kindForPlatform(platform), "kind");
}

void PopupWindowTest::toolWindowsScreenReadersList_data() {
    QTest::addColumn<PopupWindow::Kind>("kind");
    QTest::addColumn<Qt::WindowType>("type");
    QTest::addColumn<bool>("frameless");
    QTest::addColumn<QAccessible::Role>("role");
    QTest::newRow("anchored") << PopupWindow::Kind::Anchored << Qt::Tool << true
                              << QAccessible::Dialog;
    QTest::newRow("floating") << PopupWindow::Kind::Floating << Qt::Tool << true
                              << QAccessible::Dialog;
    QTest::newRow("window") << PopupWindow::Kind::Window << Qt::Window << false
                            << QAccessible::Window;
}

// Qt's accessibility bridge leaves Qt::Popup windows out of the application's children, where a
// screen reader looks for windows; a tool window is there.
void PopupWindowTest::toolWindowsScreenReadersList() {
    QFETCH(PopupWindow::Kind, kind);
    // In the Window row the popup starts as Anchored and is switched before it opens, so that row
    // also covers setKind() replacing the flags the constructor chose.
    PopupWindow popup(kind == PopupWindow::Kind::Window ? PopupWindow::Kind::Anchored : kind);
    popup.setKind(kind);
    popup.setContent(new QLabel(QStringLiteral("content")));
    popup.open();
    QVERIFY(QTest::qWaitForWindowExposed(&popup));
    QTEST(popup.windowType(), "type");
    QTEST(bool(popup.windowFlags() & Qt::FramelessWindowHint), "frameless");

    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&popup);
    QTEST(accessible->role(), "role");
    QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Tallowick"));
    // Set while the window is open: the interface already fetched must give the new text.
    popup.setAccessibleDescription(QStringLiteral("Syncing"));
    QCOMPARE(accessible->text(QAccessible::Description), QStringLiteral("Syncing"));
    QVERIFY(isListedByTheApplication(&popup));

    // Tests the premise behind Qt::Tool. Should Qt begin to list Qt::Popup windows, this check
    // fails and its message says so.
    QWidget qtPopup(nullptr, Qt::Popup);
    qtPopup.show();
    QVERIFY(QTest::qWaitForWindowExposed(&qtPopup));
    QVERIFY2(!isListedByTheApplication(&qtPopup), "the bridge lists Qt::Popup windows now");
}

void PopupWindowTest::heightFollowsTheContentWithinTheScreen() {
    PopupWindow popup(PopupWindow::Kind::Anchored);
    QSignalSpy limits(&popup, &PopupWindow::heightLimitChanged);
    auto* content = new Content(420);
    popup.setContent(content);
    // The popup becomes the parent and so the owner: content made with new is deleted with it.
    QCOMPARE(content->parentWidget(), &popup);
    popup.open();
    QVERIFY(QTest::qWaitForWindowExposed(&popup));
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    QCOMPARE(limits.size(), 1);
    QCOMPARE(limits.first().first().toInt(), available.height());
    QCOMPARE(popup.size(), QSize(300, 420));
    // Equal limits keep the user from resizing the window, so they have to move along whenever the
    // content changes.
    QCOMPARE(popup.minimumSize(), popup.maximumSize());
    QVERIFY(available.contains(popup.geometry()));

    // The content grows and shrinks; the window follows, fixed at each size.
    content->setWantedHeight(470);
    // Qt passes on updateGeometry() as a posted event, so the new size shows only after the event
    // loop has run.
    QTRY_COMPARE(popup.size(), QSize(300, 470));
    QCOMPARE(popup.minimumSize(), popup.maximumSize());
    content->setWantedHeight(4000);
    QTRY_COMPARE(popup.height(), available.height());
    QVERIFY(available.contains(popup.geometry()));
    content->setWantedHeight(300);
    QTRY_COMPARE(popup.size(), QSize(300, 300));

    // Changing the window flags hides a widget in Qt, so a popup that was open has to be shown
    // again.
    popup.setKind(PopupWindow::Kind::Window);
    QVERIFY2(popup.isVisible(), "a window that was shown stays shown");
    QCOMPARE(popup.size(), QSize(300, 300));
    // A floating popup gets 64 less than the height of the area, here 656; the anchored one above
    // got the full height.
    QCOMPARE(PopupWindow::heightLimitFor(QRect(0, 0, 1280, 720), PopupWindow::Kind::Floating),
             720 - 64);
}

// A click on the tray icon while the popup is open first closes it as a click outside; the
// same click then arrives as the icon's own and must not open it again.
void PopupWindowTest::clickThatClosedThePopupDoesNotReopenIt() {
    auto guard = std::make_unique<FakeQuietPeriod>();
    // Taken before the move: the popup owns the guard from then on, and the reference is good only
    // while the popup lives.
    FakeQuietPeriod& sinceHidden = *guard;
    PopupWindow popup(PopupWindow::Kind::Anchored, std::move(guard));
    popup.setContent(new Content(200));
    popup.toggle();
    QVERIFY(popup.isVisible());
    popup.toggle();
    QVERIFY(!popup.isVisible());

    popup.open();
    popup.hide(); // as a click outside does
    popup.toggle();
    QVERIFY(!popup.isVisible());
    // The limit is 300 ms: refused at 299, allowed at 299 + 1. A refused toggle() must not start
    // the period anew, or the last one would come only 1 ms into it.
    sinceHidden.advance(299ms);
    popup.toggle();
    QVERIFY(!popup.isVisible());
    sinceHidden.advance(1ms);
    popup.toggle();
    QVERIFY(popup.isVisible());
}

void PopupWindowTest::onlyAnOrdinaryWindowReportsItsClosing() {
    PopupWindow popup(PopupWindow::Kind::Anchored);
    QSignalSpy closed(&popup, &PopupWindow::windowClosed);
    popup.open();
    popup.close();
    // The spy counts over the whole test, so the 1 expected below comes from the Window kind
    // alone.
    QCOMPARE(closed.count(), 0);

    popup.setKind(PopupWindow::Kind::Window);
    popup.open();
    popup.close();
    QCOMPARE(closed.count(), 1);
}

void PopupWindowTest::escapeAndLostFocusCloseIt_data() {
    QTest::addColumn<PopupWindow::Kind>("kind");
    QTest::newRow("anchored") << PopupWindow::Kind::Anchored;
    QTest::newRow("floating") << PopupWindow::Kind::Floating;
}

// Wayland tells a client of no click outside its windows, only that it lost the focus; so
// does X11 when the user turns to another window by the keyboard.
void PopupWindowTest::escapeAndLostFocusCloseIt() {
    QFETCH(PopupWindow::Kind, kind);
    PopupWindow popup(kind);
    popup.setContent(new Content(200));
    popup.open();
    QVERIFY(QTest::qWaitForWindowActive(&popup));
    // Content takes no focus and holds no control here, so the popup itself has the focus and gets
    // the key.
    QCOMPARE(QApplication::focusWidget(), &popup);
    QTest::keyClick(&popup, Qt::Key_Escape);
    QVERIFY(!popup.isVisible());

    QWidget other;
    other.show();
    popup.open();
    QVERIFY(QTest::qWaitForWindowActive(&popup));
    other.activateWindow();
    QTRY_VERIFY(!popup.isVisible());
    QVERIFY(other.isVisible());

    // An ordinary window stays when it loses the focus.
    popup.setKind(PopupWindow::Kind::Window);
    popup.open();
    QVERIFY(QTest::qWaitForWindowActive(&popup));
    other.activateWindow();
    // Waits for the other window to become active. Checked sooner, the popup could be visible
    // merely because the focus had not moved yet.
    QVERIFY(QTest::qWaitForWindowActive(&other));
    QVERIFY(popup.isVisible());
}

void PopupWindowTest::focusGoesBackWhereItCameFrom() {
    QWidget settings;
    settings.show();
    settings.activateWindow();
    // The popup can give the focus back only to a window that had it, so settings must be active
    // before open().
    QVERIFY(QTest::qWaitForWindowActive(&settings));

    PopupWindow popup(PopupWindow::Kind::Anchored);
    popup.setContent(new Content(200));
    popup.open();
    QVERIFY(QTest::qWaitForWindowActive(&popup));
    QTest::keyClick(&popup, Qt::Key_Escape);
    QTRY_VERIFY(settings.isActiveWindow());

    // So does a click on the icon.
    settings.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&settings));
    popup.open();
    QVERIFY(QTest::qWaitForWindowActive(&popup));
    // toggle() closes a visible popup, and this way out must hand back the focus as Escape does.
    popup.toggle();
    QTRY_VERIFY(settings.isActiveWindow());
}

QTEST_MAIN(PopupWindowTest)
// The keys act at once: the first control has the focus, not the window, and Escape still
// closes it from there.
void PopupWindowTest::opensAtItsFirstControlAndWidensForItsContent() {
    PopupWindow popup(PopupWindow::Kind::Anchored);
    auto* content = new Content(200);
    // Comes before the buttons, but a label takes no focus by default, so the first button is the
    // one expected to have it.
    auto* label = new QLabel(QStringLiteral("Streak"), content);
    auto* first = new QPushButton(QStringLiteral("Show Year"), content);
    auto* second = new QPushButton(QStringLiteral("Settings"), content);
    label->move(0, 0);
    first->move(0, 40);
    second->move(0, 80);
    popup.setContent(content);
    popup.open();
    QVERIFY(QTest::qWaitForWindowExposed(&popup));
    QTRY_VERIFY(first->hasFocus());

    // The year is wider than the week: the window follows, within the screen.
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    content->setWantedWidth(520);
    QTRY_COMPARE(popup.size(), QSize(520, 200));
    QVERIFY(available.contains(popup.geometry()));
    content->setWantedWidth(available.width() + 100);
    QTRY_COMPARE(popup.width(), available.width());
    content->setWantedWidth(300);
    QTRY_COMPARE(popup.width(), 300);

    // Sent to the button, not the popup: the key has to reach the window from the child that holds
    // the focus.
    QTest::keyClick(first, Qt::Key_Escape);
    QVERIFY(!popup.isVisible());
}

#include "tst_popupwindow.moc"
