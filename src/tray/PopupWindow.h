#pragma once

#include "platform/QuietPeriod.h"

#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <memory>

class QWindow;
class SwayPlacer;

// The shell around the dashboard: a frameless window 300 wide, as tall as its content (within
// the screen), that opens by the tray icon and closes again when the user turns elsewhere or
// presses Escape. It is a tool window rather than a Qt::Popup, which screen readers never see;
// it takes the focus when it opens and gives it back when it closes. Its content is any widget.
class PopupWindow : public QWidget {
    Q_OBJECT

public:
    enum class Kind {
        // X11: placed against the tray icon by us. It holds the pointer while open, as a popup
        // does, so a click outside closes it on any window manager; losing the focus does too.
        Anchored,
        // Wayland: a client cannot place its windows, so the compositor does (on sway, next
        // to the bar when asked through its IPC). Closes when it loses the focus, the only
        // sign a Wayland client has of a click elsewhere.
        Floating,
        // No tray to open from: an ordinary window, the only sign that Tallowick runs.
        Window,
    };

    // The least width; a wider content (the whole year) widens the window, within the screen.
    static constexpr int contentWidth = 300;

    explicit PopupWindow(Kind kind, QWidget* parent = nullptr);
    // reopenGuard: started when the window hides; a toggle while it runs does not reopen it.
    PopupWindow(Kind kind, std::unique_ptr<QuietPeriod> reopenGuard, QWidget* parent = nullptr);
    ~PopupWindow() override;

    static Kind kindForPlatform(const QString& platformName);
    // Below the anchor (above it when the screen ends first), else at the pointer; always
    // inside the available area.
    static QRect placement(const QRect& anchor, const QPoint& pointer, const QSize& size,
                           const QRect& available);
    // How tall the window may be on a screen with this available area. Wayland does not tell
    // a client where the panels are, so room is left for them there.
    static int heightLimitFor(const QRect& available, Kind kind);

    Kind kind() const { return m_kind; }
    void setKind(Kind kind);
    // Takes ownership.
    void setContent(QWidget* content);
    QWidget* content() const { return m_content; }
    int heightLimit() const { return m_heightLimit; }
    // Absent where there is no sway (or i3) to ask.
    SwayPlacer* placer() const { return m_placer.get(); }

    // Opens by the anchor, the tray icon's geometry (empty when the tray does not tell).
    void open(const QRect& anchor = QRect());
    void toggle(const QRect& anchor = QRect());

Q_SIGNALS:
    // The user closed the window (only an ordinary window can be closed so).
    void windowClosed();
    // The screen the window opens on leaves it this much height.
    void heightLimitChanged(int pixels);

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void fitToContent();
    void reposition();
    void grabPointer();
    void releasePointer();
    void placeBySway(bool atPointer);
    void focusFirstControl();

    Kind m_kind;
    QWidget* m_content = nullptr;
    QWidget* m_outline;
    std::unique_ptr<SwayPlacer> m_placer;
    std::unique_ptr<QuietPeriod> m_reopenGuard;
    QRect m_anchor;
    QPoint m_pointer;
    QRect m_available;
    int m_heightLimit = 0;
    bool m_hasBeenActive = false;
    bool m_holdsPointer = false;
    // The window of ours that had the focus before the popup took it.
    QPointer<QWindow> m_returnFocusTo;
};
