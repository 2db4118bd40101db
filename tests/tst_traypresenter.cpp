/*
 * Checks how streak figures become a tray state and how that state becomes pixels. One table feeds
 * figures to TrayPresenter::present and compares the result field by field. The painting test
 * passes such a state on to TrayIconPainter::image and counts pixels by colour, against a second
 * image made with the number switched off. The last test asks for a whole icon and looks at the
 * sizes it offers.
 */
#include "tray/TrayIconPainter.h"
#include "tray/TrayPresenter.h"

#include <QTest>

// Test columns hold their values as QVariant, so the enum needs a metatype; the macro has to stand
// outside the anonymous namespace below.
Q_DECLARE_METATYPE(TrayState::Tint)

namespace {

using Tint = TrayState::Tint;

// The alpha bound leaves out the half-transparent pixels at the edges of a shape. The foreground
// used in painting(), with red 32 and blue 208, fails both of those channel bounds, so it cannot
// count as orange.
bool isOrange(QRgb pixel) {
    return qAlpha(pixel) > 200 && qRed(pixel) > 200 && qGreen(pixel) > 100 && qGreen(pixel) < 190 &&
           qBlue(pixel) < 60;
}

// Each channel may be off by up to 39. For the foreground 32, 96, 208 that accepts green from 57
// to 135, for example.
bool isForeground(QRgb pixel, const QColor& foreground) {
    return qAlpha(pixel) > 200 && qAbs(qRed(pixel) - foreground.red()) < 40 &&
           qAbs(qGreen(pixel) - foreground.green()) < 40 &&
           qAbs(qBlue(pixel) - foreground.blue()) < 40;
}

// QRect's bottom() and right() are the last row and column inside it, hence <= in both loops. The
// area must lie within the image, since each coordinate is read without a check.
int count(const QImage& image, const QRect& area, const std::function<bool(QRgb)>& test) {
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            n += test(argb.pixel(x, y)) ? 1 : 0;
    }
    return n;
}

} // namespace

class TrayPresenterTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void stateTable_data();
    void stateTable();
    void painting_data();
    void painting();
    void iconCarriesPanelSizes();
};

// The first five columns are the arguments of present(), the last five the state expected back.
// Values must follow the column order and have the exact column type, which is why the numbers are
// wrapped in qint64.
void TrayPresenterTest::stateTable_data() {
    QTest::addColumn<qint64>("streak");
    QTest::addColumn<bool>("isRefreshing");
    QTest::addColumn<bool>("hasCommittedToday");
    QTest::addColumn<bool>("showStreak");
    QTest::addColumn<bool>("nothingTracked");
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<Tint>("tint");
    QTest::addColumn<qint64>("number");
    QTest::addColumn<QString>("toolTip");
    QTest::addColumn<QString>("description");

    const QString sync = QStringLiteral("arrow.triangle.2.circlepath");
    const QString flame = QStringLiteral("flame");
    const QString filled = QStringLiteral("flame.fill");
    const QString syncing = QStringLiteral("Tallowick\nSyncing");
    const QString name = QStringLiteral("Tallowick");

    QTest::newRow("at launch") << qint64(0) << true << false << true << false << sync
                               << Tint::Foreground << qint64(0) << syncing << "Syncing";
    // Refreshing wins over the figures: with 120 days and a commit today there is still neither a
    // number nor orange.
    QTest::newRow("refreshing hides a long streak")
        << qint64(120) << true << true << true << false << sync << Tint::Foreground << qint64(0)
        << syncing << "Syncing";
    QTest::newRow("no streak") << qint64(0) << false << false << true << false << flame
                               << Tint::Foreground << qint64(0)
                               << "Tallowick\nNo streak, no commit yet today" << name;
    QTest::newRow("committed today")
        << qint64(7) << false << true << true << false << filled << Tint::Orange << qint64(7)
        << "Tallowick\n7-day streak, committed today" << name;
    QTest::newRow("at risk") << qint64(7) << false << false << true << false << flame
                             << Tint::Foreground << qint64(7)
                             << "Tallowick\n7-day streak, no commit yet today" << name;
    QTest::newRow("one day") << qint64(1) << false << true << true << false << filled
                             << Tint::Orange << qint64(1)
                             << "Tallowick\n1-day streak, committed today" << name;
    // -3 gives the same state as 0, so no minus sign reaches the icon or the tooltip.
    QTest::newRow("negative streak is shown as none")
        << qint64(-3) << false << false << true << false << flame << Tint::Foreground << qint64(0)
        << "Tallowick\nNo streak, no commit yet today" << name;
    // The switch hides the number only; the tooltip, shown on request, keeps the figures.
    QTest::newRow("number switched off, committed")
        << qint64(7) << false << true << false << false << filled << Tint::Orange << qint64(0)
        << "Tallowick\n7-day streak, committed today" << name;
    QTest::newRow("number switched off, at risk")
        << qint64(30) << false << false << false << false << flame << Tint::Foreground << qint64(0)
        << "Tallowick\n30-day streak, no commit yet today" << name;
    // A first start: no figures of nothing, but what to do about it.
    QTest::newRow("nothing tracked yet")
        << qint64(0) << false << false << true << true << flame << Tint::Foreground << qint64(0)
        << "Tallowick\nNo repositories tracked yet" << name;
    // Syncing also takes precedence over the hint that nothing is tracked.
    QTest::newRow("nothing tracked, while syncing")
        << qint64(0) << true << false << true << true << sync << Tint::Foreground << qint64(0)
        << syncing << "Syncing";
}

void TrayPresenterTest::stateTable() {
    QFETCH(qint64, streak);
    QFETCH(bool, isRefreshing);
    QFETCH(bool, hasCommittedToday);
    QFETCH(bool, showStreak);
    QFETCH(bool, nothingTracked);

    const TrayState state =
        TrayPresenter::present(streak, isRefreshing, hasCommittedToday, showStreak, nothingTracked);
    QTEST(state.symbol, "symbol");
    QTEST(state.tint, "tint");
    QTEST(state.number, "number");
    QTEST(state.toolTip, "toolTip");
    QTEST(state.accessibleDescription, "description");
}

void TrayPresenterTest::painting_data() {
    QTest::addColumn<qint64>("streak");
    QTest::addColumn<bool>("hasCommittedToday");
    QTest::addColumn<int>("pixels");

    for (int pixels : {22, 44}) {
        const QByteArray size = QByteArray::number(pixels);
        QTest::newRow("outline, no number " + size) << qint64(0) << false << pixels;
        QTest::newRow("outline, 7 " + size) << qint64(7) << false << pixels;
        QTest::newRow("orange, 42 " + size) << qint64(42) << true << pixels;
        QTest::newRow("orange, 365 " + size) << qint64(365) << true << pixels;
    }
}

// The symbol takes the tint; the number is drawn in the panel's colour, in the lower right, and
// stays inside the icon however many digits it has.
void TrayPresenterTest::painting() {
    QFETCH(qint64, streak);
    QFETCH(bool, hasCommittedToday);
    QFETCH(int, pixels);

    const QColor foreground(0x20, 0x60, 0xd0);
    const TrayState state = TrayPresenter::present(streak, false, hasCommittedToday, true);
    const QImage image = TrayIconPainter::image(state, foreground, pixels);
    QCOMPARE(image.size(), QSize(pixels, pixels));

    const QRect all = image.rect();
    const int orange = count(image, all, isOrange);
    if (hasCommittedToday)
        QVERIFY2(orange > pixels, "the filled flame is orange");
    else
        QCOMPARE(orange, 0);

    // At 22 pixels this is columns and rows 11 to 21.
    const QRect lowerRight(pixels / 2, pixels / 2, pixels / 2, pixels / 2);
    const auto inForeground = [&](QRgb pixel) { return isForeground(pixel, foreground); };
    // The same state without its number. An outline flame is itself in the foreground colour, so
    // only pixels that differ from this image can be credited to the number.
    const TrayState plainState = TrayPresenter::present(streak, false, hasCommittedToday, false);
    const QImage plain = TrayIconPainter::image(plainState, foreground, pixels);
    if (streak >= 1) {
        int numberPixels = 0;
        for (int y = lowerRight.top(); y <= lowerRight.bottom(); ++y) {
            for (int x = lowerRight.left(); x <= lowerRight.right(); ++x)
                numberPixels += inForeground(image.pixel(x, y)) && !inForeground(plain.pixel(x, y));
        }
        QVERIFY2(numberPixels >= pixels / 2, "the number stands in the lower right");
    } else {
        // A streak of 0 has no number to show, so the switch must not change a single pixel.
        QCOMPARE(image, plain);
    }

    // Nothing of the number is cut off at the left edge: its leftmost column is clear.
    if (streak >= 100)
        QCOMPARE(count(image, QRect(0, pixels / 2, 1, pixels / 2), inForeground), 0);
}

void TrayPresenterTest::iconCarriesPanelSizes() {
    const QIcon icon =
        TrayIconPainter::icon(TrayPresenter::present(7, false, true, true), Qt::black);
    const QList<QSize> sizes = icon.availableSizes();
    for (int pixels : {16, 22, 24, 32, 44, 48})
        QVERIFY2(sizes.contains(QSize(pixels, pixels)), qPrintable(QString::number(pixels)));
    // A request for 44 pixels must come back at exactly that size, not as a smaller neighbour.
    QCOMPARE(icon.pixmap(QSize(44, 44)).size(), QSize(44, 44));
}

// QPixmap and QIcon need a GUI application object, so the guiless main would not do here.
QTEST_MAIN(TrayPresenterTest)
#include "tst_traypresenter.moc"
