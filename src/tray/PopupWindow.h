#pragma once

#include <QElapsedTimer>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>

// The shell around the dashboard: a frameless window of 300 x 350 that opens by the tray icon
// and closes again when the user turns elsewhere. Its content is any widget.
class PopupWindow : public QWidget {
    Q_OBJECT

public:
    enum class Kind {
        // X11: placed by us, closed by Qt on a click outside.
        Popup,
        // Wayland: a client can neither place its windows nor open a popup without a focused
        // parent, so a frameless dialog that closes when the application loses focus.
        Dialog,
        // No tray to open from: an ordinary window, the only sign that Tallowick runs.
        Window,
    };

    static constexpr QSize contentSize{300, 350};

    explicit PopupWindow(Kind kind, QWidget* parent = nullptr);

    static Kind kindForPlatform(const QString& platformName);
    // Below the anchor (above it when the screen ends first), else at the pointer; always
    // inside the available area.
    static QRect placement(const QRect& anchor, const QPoint& pointer, const QSize& size,
                           const QRect& available);

    Kind kind() const { return m_kind; }
    void setKind(Kind kind);
    // Takes ownership.
    void setContent(QWidget* content);
    QWidget* content() const { return m_content; }

    // Opens by the anchor, the tray icon's geometry (empty when the tray does not tell).
    void open(const QRect& anchor = QRect());
    void toggle(const QRect& anchor = QRect());

Q_SIGNALS:
    // The user closed the window (only an ordinary window can be closed so).
    void windowClosed();

protected:
    void closeEvent(QCloseEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void onApplicationStateChanged(Qt::ApplicationState state);

    Kind m_kind;
    QWidget* m_content = nullptr;
    QWidget* m_outline;
    QElapsedTimer m_sinceHidden;
};
