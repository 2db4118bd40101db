#include "tray/PopupWindow.h"

#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

Q_DECLARE_METATYPE(PopupWindow::Kind)

class PopupWindowTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void placement_data();
    void placement();
    void kindFollowsThePlatform_data();
    void kindFollowsThePlatform();
    void shellHoldsItsContentAtTheFixedSize();
    void clickThatClosedThePopupDoesNotReopenIt();
    void onlyAnOrdinaryWindowReportsItsClosing();
    void dialogClosesWhenTheApplicationLosesFocus();
};

void PopupWindowTest::placement_data() {
    QTest::addColumn<QRect>("anchor");
    QTest::addColumn<QPoint>("pointer");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QPoint>("topLeft");

    const QRect screen(0, 0, 1920, 1080);
    const QRect belowTopPanel(0, 28, 1920, 1052);
    QTest::newRow("below the icon, centred on it")
        << QRect(1000, 2, 24, 24) << QPoint() << belowTopPanel << QPoint(861, 28);
    QTest::newRow("icon at the right edge: kept on screen")
        << QRect(1890, 2, 24, 24) << QPoint() << belowTopPanel << QPoint(1620, 28);
    QTest::newRow("icon at the left edge: kept on screen")
        << QRect(4, 2, 24, 24) << QPoint() << belowTopPanel << QPoint(0, 28);
    QTest::newRow("panel at the bottom: above the icon")
        << QRect(1000, 1054, 24, 24) << QPoint() << QRect(0, 0, 1920, 1052) << QPoint(861, 702);
    QTest::newRow("no geometry: at the pointer")
        << QRect() << QPoint(500, 40) << belowTopPanel << QPoint(500, 40);
    QTest::newRow("no geometry, pointer at the lower right: opens up and left")
        << QRect() << QPoint(1900, 1070) << screen << QPoint(1601, 721);
    QTest::newRow("pointer over a top panel: pushed below it")
        << QRect() << QPoint(700, 10) << belowTopPanel << QPoint(700, 28);
    QTest::newRow("second screen")
        << QRect(3000, 2, 24, 24) << QPoint() << QRect(1920, 28, 1280, 996) << QPoint(2861, 28);
    QTest::newRow("screen smaller than the popup: its top left")
        << QRect(100, 0, 24, 24) << QPoint() << QRect(0, 20, 240, 300) << QPoint(0, 20);
}

void PopupWindowTest::placement() {
    QFETCH(QRect, anchor);
    QFETCH(QPoint, pointer);
    QFETCH(QRect, available);

    const QRect frame =
        PopupWindow::placement(anchor, pointer, PopupWindow::contentSize, available);
    QCOMPARE(frame.size(), PopupWindow::contentSize);
    QTEST(frame.topLeft(), "topLeft");
    if (available.width() >= frame.width() && available.height() >= frame.height())
        QVERIFY(available.contains(frame));
}

void PopupWindowTest::kindFollowsThePlatform_data() {
    QTest::addColumn<QString>("platform");
    QTest::addColumn<PopupWindow::Kind>("kind");
    QTest::newRow("xcb") << "xcb" << PopupWindow::Kind::Popup;
    QTest::newRow("wayland") << "wayland" << PopupWindow::Kind::Dialog;
    QTest::newRow("wayland-egl") << "wayland-egl" << PopupWindow::Kind::Dialog;
    QTest::newRow("offscreen") << "offscreen" << PopupWindow::Kind::Popup;
}

void PopupWindowTest::kindFollowsThePlatform() {
    QFETCH(QString, platform);
    QTEST(PopupWindow::kindForPlatform(platform), "kind");
}

void PopupWindowTest::shellHoldsItsContentAtTheFixedSize() {
    PopupWindow popup(PopupWindow::Kind::Popup);
    auto* content = new QLabel(QStringLiteral("content"));
    popup.setContent(content);
    QCOMPARE(content->parentWidget(), &popup);
    QCOMPARE(popup.windowType(), Qt::Popup);
    QVERIFY(popup.windowFlags() & Qt::FramelessWindowHint);
    popup.open();
    QVERIFY(QTest::qWaitForWindowExposed(&popup));
    QCOMPARE(popup.size(), QSize(300, 350));
    QCOMPARE(content->size(), QSize(300, 350));

    popup.setKind(PopupWindow::Kind::Window);
    QCOMPARE(popup.windowType(), Qt::Window);
    QVERIFY(!(popup.windowFlags() & Qt::FramelessWindowHint));
    QVERIFY2(popup.isVisible(), "a window that was shown stays shown");
    QCOMPARE(popup.size(), QSize(300, 350));

    PopupWindow dialog(PopupWindow::Kind::Dialog);
    QCOMPARE(dialog.windowType(), Qt::Dialog);
    QVERIFY(dialog.windowFlags() & Qt::FramelessWindowHint);
}

// A click on the tray icon while the popup is open first closes it as a click outside; the
// same click then arrives as the icon's own and must not open it again.
void PopupWindowTest::clickThatClosedThePopupDoesNotReopenIt() {
    PopupWindow popup(PopupWindow::Kind::Popup);
    popup.toggle();
    QVERIFY(popup.isVisible());
    popup.toggle();
    QVERIFY(!popup.isVisible());

    popup.open();
    popup.hide(); // as Qt does on a click outside
    popup.toggle();
    QVERIFY(!popup.isVisible());
    QTest::qWait(350);
    popup.toggle();
    QVERIFY(popup.isVisible());
}

void PopupWindowTest::onlyAnOrdinaryWindowReportsItsClosing() {
    PopupWindow popup(PopupWindow::Kind::Popup);
    QSignalSpy closed(&popup, &PopupWindow::windowClosed);
    popup.open();
    popup.close();
    QCOMPARE(closed.count(), 0);

    popup.setKind(PopupWindow::Kind::Window);
    popup.open();
    popup.close();
    QCOMPARE(closed.count(), 1);
}

// Wayland tells a client of no click outside its windows, only that it lost the focus.
void PopupWindowTest::dialogClosesWhenTheApplicationLosesFocus() {
    PopupWindow dialog(PopupWindow::Kind::Dialog);
    PopupWindow window(PopupWindow::Kind::Window);
    dialog.open();
    window.open();
    Q_EMIT qApp->applicationStateChanged(Qt::ApplicationActive);
    QVERIFY(dialog.isVisible());
    Q_EMIT qApp->applicationStateChanged(Qt::ApplicationInactive);
    QVERIFY(!dialog.isVisible());
    QVERIFY(window.isVisible());
}

QTEST_MAIN(PopupWindowTest)
#include "tst_popupwindow.moc"
