#pragma once

#include <QString>

class QWidget;

// Gives screen readers what the painted views draw: each heat-map day and label as a child
// with its text (the focused day as the focused child), and the week strip's day squares as
// named graphics; the settings window as a frame; a combo box by its name, as on other
// systems, rather than by its value. Safe to call often.
void installViewAccessibility();

// A tooltip that never reads as markup (a name with "<b>" in it stays as it is) and wraps as
// rich text does, with the same words, without the markup, for a screen reader.
void setPlainToolTip(QWidget* widget, const QString& text);
