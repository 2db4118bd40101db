#pragma once

#include <QBasicTimer>
#include <QWidget>

// A small spinning indicator for work of unknown length; it animates only while shown.
class BusyIndicator : public QWidget {
    Q_OBJECT

public:
    explicit BusyIndicator(int diameter, QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    static constexpr int spokes = 8;

    int m_diameter;
    int m_step = 0;
    QBasicTimer m_timer;
};
