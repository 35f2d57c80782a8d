// The look the windows share: their font, placement on the screen and text
// that has to fit the room a layout gives it.
#pragma once

#include <QFont>
#include <QSize>
#include <QString>

class QLabel;
class QWidget;

namespace orvane::ui {

// Sans-serif at the given point size.
QFont WindowFont(qreal pointSize);

// The characters of a report whose advances must be equal for its columns
// to line up: letters narrow and wide, digits, signs and the blank.
inline const QString kReportCharacters = QStringLiteral("iIlmwW0123456789.,-+|=* ");

// Whether every one of `characters` advances the pen alike, and by more than nothing.
bool EqualAdvances(const QFont& font, const QString& characters);

// Monospaced as the glyphs are drawn, not as the font says it is, so that the
// report's columns line up as in the saved file: the system's fixed font, or
// the first known monospaced family present.
QFont ReportFont();

void CentreOnScreen(QWidget* window);
// Moves the window, and shrinks it where it must, so that it lies within the
// screen that holds most of it (a screen removed since it was remembered).
void KeepOnScreen(QWidget* window);

// Shrinks the widget's font, in half points, until its text fits `room`
// (width only, or width and height for a label that wraps). The layouts are
// pixel positions drawn for a narrower font than most systems have.
void FitText(QWidget* widget, QSize room);

// Sets a wrapping label's text, as large as its parent's font allows and no
// larger; a text that fits at no size is cut at the label's foot, and
// whole in its tooltip.
void ShowFitted(QLabel* label, const QString& text);

}  // namespace orvane::ui
