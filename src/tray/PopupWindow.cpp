#include "tray/PopupWindow.h"

#include "views/Style.h"

#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// A click on the tray icon while the popup is open first closes the popup (a click outside),
// then arrives as a click that would open it again.
constexpr qint64 reopenGuardMs = 300;

Qt::WindowFlags flagsFor(PopupWindow::Kind kind) {
    switch (kind) {
    case PopupWindow::Kind::Popup:
        return Qt::Popup | Qt::FramelessWindowHint;
    case PopupWindow::Kind::Dialog:
        return Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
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

} // namespace

PopupWindow::PopupWindow(Kind kind, QWidget* parent)
    : QWidget(parent)
    , m_kind(kind) {
    setWindowTitle(QStringLiteral("Tallowick"));
    setWindowFlags(flagsFor(kind));
    setFixedSize(contentSize);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_outline = new Outline(this);
    m_outline->setGeometry(rect());
    m_outline->setVisible(kind != Kind::Window);
    connect(qApp, &QGuiApplication::applicationStateChanged, this,
            &PopupWindow::onApplicationStateChanged);
}

PopupWindow::Kind PopupWindow::kindForPlatform(const QString& platformName) {
    return platformName.startsWith(QLatin1String("wayland")) ? Kind::Dialog : Kind::Popup;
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

void PopupWindow::setKind(Kind kind) {
    if (kind == m_kind)
        return;
    m_kind = kind;
    const bool wasVisible = isVisible();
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
}

void PopupWindow::open(const QRect& anchor) {
    if (m_kind == Kind::Popup) {
        const QPoint pointer = QCursor::pos();
        const QPoint reference = anchor.isEmpty() ? pointer : anchor.center();
        QScreen* screen = QGuiApplication::screenAt(reference);
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        if (screen)
            move(placement(anchor, pointer, size(), screen->availableGeometry()).topLeft());
    }
    show();
    raise();
    activateWindow();
}

void PopupWindow::toggle(const QRect& anchor) {
    if (isVisible()) {
        hide();
        return;
    }
    if (m_sinceHidden.isValid() && m_sinceHidden.elapsed() < reopenGuardMs)
        return;
    open(anchor);
}

void PopupWindow::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    if (event->isAccepted() && m_kind == Kind::Window)
        Q_EMIT windowClosed();
}

void PopupWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_outline->setGeometry(rect());
}

void PopupWindow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_sinceHidden.start();
}

void PopupWindow::keyPressEvent(QKeyEvent* event) {
    if (m_kind != Kind::Window && event->matches(QKeySequence::Cancel)) {
        hide();
        return;
    }
    QWidget::keyPressEvent(event);
}

void PopupWindow::onApplicationStateChanged(Qt::ApplicationState state) {
    if (m_kind == Kind::Dialog && state != Qt::ApplicationActive && isVisible())
        hide();
}
