#pragma once
// Dialog units to pixels. The window's layout is given in dialog units of the
// font Arial 8 pt, whose base units here are 6 x 12 pixels; each value is
// converted on its own and rounded the way Windows' MulDiv rounds.
#include <QRect>

namespace ui {

// a * b / c rounded to the nearest integer, halves away from zero.
int mulDiv(int a, int b, int c);

int dialogUnitsToPixelsX(int units);
int dialogUnitsToPixelsY(int units);

// The pixel rectangle of a control placed at x, y with size w x h in dialog units.
QRect dialogUnitRect(int x, int y, int w, int h);

// The pixel size of a dialog of w x h dialog units (its client area).
QSize dialogUnitSize(int w, int h);

}  // namespace ui
