#include "tray/PopupWindow.h"

#include "tray/PopupAccessibility.h"
#include "tray/SwayPlacer.h"
#include "tray/X11WindowStates.h"
#include "views/Style.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

Q_LOGGING_CATEGORY(lcPopup, "tallowick.popup", QtInfoMsg)

namespace {

// A click on the tray icon while the popup is open first closes the popup (a click outside),
// then arrives as a click that would open it again.
constexpr std::chrono::milliseconds reopenGuardTime(300);
// Room for a panel above and below on Wayland, whose screens tell no panel's place.
constexpr int unknownPanelsHeight = 64;

Qt::WindowFlags flagsFor(PopupWindow::Kind kind) {
    switch (kind) {
    case PopupWindow::Kind::Anchored:
    case PopupWindow::Kind::Floating:
        // A tool window: no taskbar entry, kept above, and a window the accessibility bridge
        // lists among the application's, unlike a Qt::Popup.
        return Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
    case PopupWindow::Kind::Window:
        return Qt::Window;
    }
    return Qt::Window;
}

// A frameless window has no edge of its own: without one a light popup melts into a light
// window behind it. Drawn over the content, which keeps its full size.
class Outline : public QWidget {
public:
    explicit Outline(QWidget* parent)
        : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(Style::withOpacity(Style::Tone::Primary, 0.25, palette()));
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
};

int clamp(int value, int low, int high) {
    return high < low ? low : std::clamp(value, low, high);
}

bool isOurs(const QWindow* window, const QWidget* popup) {
    return window && popup->windowHandle() == window;
}

} // namespace

PopupWindow::PopupWindow(Kind kind, QWidget* parent)
    : PopupWindow(kind, std::make_unique<TimerQuietPeriod>(), parent) {}

PopupWindow::PopupWindow(Kind kind, std::unique_ptr<QuietPeriod> reopenGuard, QWidget* parent)
    : QWidget(parent)
    , m_kind(kind)
    , m_reopenGuard(std::move(reopenGuard)) {
    installPopupAccessibility();
    setWindowTitle(QStringLiteral("Tallowick"));
    setWindowFlags(flagsFor(kind));
    setFixedSize(contentWidth, contentWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_outline = new Outline(this);
    m_outline->setGeometry(rect());
    m_outline->setVisible(kind != Kind::Window);
    const QString socket = SwayPlacer::socketFromEnvironment();
    if (!socket.isEmpty()) {
        m_placer = std::make_unique<SwayPlacer>(socket);
        connect(m_placer.get(), &SwayPlacer::placed, this,
                [](const QPoint& topLeft) { qCDebug(lcPopup) << "placed by sway at" << topLeft; });
        connect(m_placer.get(), &SwayPlacer::gaveUp, this, [](const QString& reason) {
            qCInfo(lcPopup).noquote() << "left where the compositor put it:" << reason;
        });
    }
}

PopupWindow::~PopupWindow() = default;

PopupWindow::Kind PopupWindow::kindForPlatform(const QString& platformName) {
    return platformName.startsWith(QLatin1String("wayland")) ? Kind::Floating : Kind::Anchored;
}

QRect PopupWindow::placement(const QRect& anchor, const QPoint& pointer, const QSize& size,
                             const QRect& available) {
    QRect frame(QPoint(), size);
    if (anchor.isValid() && !anchor.isEmpty()) {
        frame.moveTop(anchor.bottom() + 1);
        frame.moveLeft(anchor.center().x() - size.width() / 2);
        if (frame.bottom() > available.bottom())
            frame.moveBottom(anchor.top() - 1);
    } else {
        frame.moveTopLeft(pointer);
        if (frame.bottom() > available.bottom())
            frame.moveBottom(pointer.y());
        if (frame.right() > available.right())
            frame.moveRight(pointer.x());
    }
    frame.moveLeft(clamp(frame.left(), available.left(), available.right() - size.width() + 1));
    frame.moveTop(clamp(frame.top(), available.top(), available.bottom() - size.height() + 1));
    return frame;
}

int PopupWindow::heightLimitFor(const QRect& available, Kind kind) {
    return kind == Kind::Floating ? available.height() - unknownPanelsHeight : available.height();
}

void PopupWindow::setKind(Kind kind) {
    if (kind == m_kind)
        return;
    m_kind = kind;
    const bool wasVisible = isVisible();
    releasePointer();
    setWindowFlags(flagsFor(kind));
    m_outline->setVisible(kind != Kind::Window);
    if (wasVisible)
        show();
}

void PopupWindow::setContent(QWidget* content) {
    delete m_content;
    m_content = content;
    if (content)
        layout()->addWidget(content);
    m_outline->raise();
    fitToContent();
}

void PopupWindow::open(const QRect& anchor) {
    m_anchor = anchor;
    m_pointer = QCursor::pos();
    const QPoint reference = anchor.isEmpty() ? m_pointer : anchor.center();
    QScreen* screen = QGuiApplication::screenAt(reference);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen) {
        m_available = screen->availableGeometry();
        const int limit = heightLimitFor(m_available, m_kind);
        if (limit != m_heightLimit) {
            m_heightLimit = limit;
            Q_EMIT heightLimitChanged(limit);
        }
    }
    fitToContent();
    if (!isVisible()) {
        const QWindow* focused = QGuiApplication::focusWindow();
        m_returnFocusTo = isOurs(focused, this) ? nullptr : QGuiApplication::focusWindow();
    }
    reposition();
    // A tool window alone is still listed by some panels (xfce's) and window switchers.
    if (m_kind != Kind::Window && !isVisible())
        skipTaskbarAndPager(this);
    show();
    raise();
    activateWindow();
    // The first control takes the focus, so that the keys act at once and a screen reader
    // reads where they are; Escape reaches the window from any of them.
    focusFirstControl();
    if (m_kind == Kind::Floating)
        placeBySway(true);
}

void PopupWindow::focusFirstControl() {
    QWidget* candidate = nextInFocusChain();
    while (candidate && candidate != this) {
        if (isAncestorOf(candidate) && candidate->isVisibleTo(this) && candidate->isEnabled() &&
            (candidate->focusPolicy() & Qt::TabFocus)) {
            candidate->setFocus(Qt::TabFocusReason);
            return;
        }
        candidate = candidate->nextInFocusChain();
    }
    setFocus(Qt::PopupFocusReason);
}

void PopupWindow::toggle(const QRect& anchor) {
    if (isVisible()) {
        hide();
        return;
    }
    if (m_reopenGuard->isRunning())
        return;
    open(anchor);
}

bool PopupWindow::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::LayoutRequest:
        fitToContent();
        break;
    case QEvent::WindowActivate:
        m_hasBeenActive = true;
        if (m_kind == Kind::Anchored)
            grabPointer();
        break;
    case QEvent::WindowDeactivate:
        // The focus went elsewhere on purpose: it stays there. (Hiding deactivates it too, and
        // then the focus goes back.)
        if (m_kind != Kind::Window && m_hasBeenActive && !isHidden()) {
            m_returnFocusTo = nullptr;
            hide();
        }
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void PopupWindow::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    if (event->isAccepted() && m_kind == Kind::Window)
        Q_EMIT windowClosed();
}

void PopupWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_hasBeenActive = false;
}

void PopupWindow::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    // Painted means mapped: the earliest moment X lets a window hold the pointer.
    if (m_kind == Kind::Anchored && !m_holdsPointer)
        grabPointer();
}

void PopupWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_outline->setGeometry(rect());
}

void PopupWindow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    releasePointer();
    m_reopenGuard->start(reopenGuardTime);
    if (m_returnFocusTo && m_returnFocusTo->isVisible())
        m_returnFocusTo->requestActivate();
    m_returnFocusTo = nullptr;
}

void PopupWindow::keyPressEvent(QKeyEvent* event) {
    if (m_kind != Kind::Window && event->matches(QKeySequence::Cancel)) {
        hide();
        return;
    }
    QWidget::keyPressEvent(event);
}

void PopupWindow::mousePressEvent(QMouseEvent* event) {
    // While the popup holds the pointer, a click anywhere on the screen comes here.
    if (m_kind == Kind::Anchored && !rect().contains(event->position().toPoint())) {
        hide();
        return;
    }
    QWidget::mousePressEvent(event);
}

void PopupWindow::fitToContent() {
    if (!m_content)
        return;
    const QSize wanted = m_content->sizeHint();
    const int height =
        m_heightLimit > 0 ? std::min(wanted.height(), m_heightLimit) : wanted.height();
    // As wide as the content asks (the year is wider than the week), within the screen.
    int width = std::max(wanted.width(), int(contentWidth));
    if (m_available.isValid())
        width = std::min(width, m_available.width());
    const QSize size(width, std::max(height, 1));
    // Fixed, never resizable: sway floats only windows whose size is fixed.
    if (size == this->size() && minimumSize() == maximumSize())
        return;
    setFixedSize(size);
    if (!isVisible())
        return;
    if (m_kind == Kind::Floating)
        placeBySway(false);
    else
        reposition();
}

void PopupWindow::reposition() {
    if (m_kind != Kind::Anchored || !m_available.isValid())
        return;
    move(placement(m_anchor, m_pointer, size(), m_available).topLeft());
}

void PopupWindow::grabPointer() {
    if (m_holdsPointer || !isVisible() || !windowHandle() ||
        QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    m_holdsPointer = windowHandle()->setMouseGrabEnabled(true);
}

void PopupWindow::releasePointer() {
    if (m_holdsPointer && windowHandle())
        windowHandle()->setMouseGrabEnabled(false);
    m_holdsPointer = false;
}

void PopupWindow::placeBySway(bool atPointer) {
    if (!m_placer)
        return;
    SwayPlacer::Window window{.pid = QCoreApplication::applicationPid(),
                              .appId = QGuiApplication::desktopFileName(),
                              .title = windowTitle(),
                              .x11Id = 0};
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        window.x11Id = winId();
    if (atPointer)
        m_placer->placeAtPointer(window);
    else
        m_placer->keepInside(window);
}
