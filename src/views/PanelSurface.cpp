/*
 * Paints the shared panel look across the whole widget in its current palette.
 */
#include "views/PanelSurface.h"

#include "views/Style.h"

#include <QPainter>

void PanelSurface::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    Style::paintPanel(painter, rect(), palette());
}
