#pragma once

#include <QAbstractNativeEventFilter>
#include <QColor>
#include <QObject>

#include <optional>

// The XEmbed tray of this X11 screen, read straight from the X server: asking Qt would make it
// choose its tray protocol for good. Nothing on any platform other than X11.
namespace XEmbedTray {

// The window owning the selection _NET_SYSTEM_TRAY_S<screen>, or 0 when no tray runs.
quint32 manager();
// The text colour the tray asks its icons to use (the first of the twelve 16-bit channels of
// _NET_SYSTEM_TRAY_COLORS: normal, error, warning, success); none where it names none.
std::optional<QColor> textColor();
std::optional<QColor> textColorFromChannels(const quint32* channels, qsizetype count);

} // namespace XEmbedTray

// The panel's text colour as the XEmbed tray tells it, kept up to date: the tray rewrites
// _NET_SYSTEM_TRAY_COLORS when its theme changes, and a new tray may replace the old one.
class TrayColorWatcher : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT

public:
    explicit TrayColorWatcher(QObject* parent = nullptr);
    ~TrayColorWatcher() override;

    std::optional<QColor> textColor() const { return m_textColor; }
    // Reads the tray's colour again and says so when it changed; called again once the icon is
    // docked, as docking undoes the watch on the tray.
    void update();

Q_SIGNALS:
    void textColorChanged();

protected:
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    void watch(quint32 manager);

    std::optional<QColor> m_textColor;
    quint32 m_watched = 0;
    quint32 m_colorsAtom = 0;
    quint32 m_managerAtom = 0;
};
