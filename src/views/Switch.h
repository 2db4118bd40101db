#pragma once

#include <QCheckBox>

// An on/off switch: the label on the left, the track on the right edge of the widget. It is a
// check box underneath, so keyboard use and screen readers treat it as one.
class Switch : public QCheckBox {
    Q_OBJECT

public:
    enum class Size { Regular, Small };

    explicit Switch(const QString& text, Size size = Size::Regular, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    QSize trackSize() const;
    int gap() const;

    Size m_size;
};
