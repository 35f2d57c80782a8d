// The look the windows share: their font, placement on the screen and text
// that has to fit the room a layout gives it.
#pragma once

#include <QFont>
#include <QSize>

class QWidget;

namespace orvane::ui {

// Sans-serif at the given point size.
QFont WindowFont(qreal pointSize);

// Fixed pitch, so that the report's columns line up as in the saved file.
QFont ReportFont();

void CentreOnScreen(QWidget* window);

// Shrinks the widget's font, in half points, until its text fits `room`
// (width only, or width and height for a label that wraps). The layouts are
// pixel positions drawn for a narrower font than most systems have.
void FitText(QWidget* widget, QSize room);

}  // namespace orvane::ui
