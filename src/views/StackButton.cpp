/*
 * Makes a row of widgets act as one button: the layout supplies the sizes, the base class the
 * clicking, and painting adds only a focus frame.
 */
#include "views/StackButton.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

StackButton::StackButton(QWidget* parent)
    : QAbstractButton(parent)
    , m_row(new QHBoxLayout(this)) {
    m_row->setContentsMargins(0, 0, 0, 0);
    // Tab reaches the button but a click does not focus it, so using the mouse brings up no frame.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
}

void StackButton::addToFace(QWidget* widget) {
    widget->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_row->addWidget(widget);
}

QSize StackButton::sizeHint() const {
    return m_row->sizeHint();
}

QSize StackButton::minimumSizeHint() const {
    return m_row->minimumSize();
}

void StackButton::paintEvent(QPaintEvent*) {
    if (!hasFocus())
        return;
    QPainter painter(this);
    QStyleOptionFocusRect option;
    option.initFrom(this);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
}
