#pragma once
// Dialog units to pixels. Layouts given in dialog units scale with the font
// the windows use, as on Windows: the base units are the font's average
// character width (the width of A-Z and a-z divided by 52, rounded) and its
// height. Each value is converted on its own and rounded the way Windows'
// MulDiv rounds. GUI thread (the base units come from the application font).
#include <QRect>

namespace ui {

struct BaseUnits {
    int x = 6;   // Arial 8 pt at 96 dpi, which the layouts were drawn in
    int y = 12;
};

// The base units of the program's font, the platform's UI font.
BaseUnits dialogBaseUnits();

// a * b / c rounded to the nearest integer, halves away from zero.
int mulDiv(int a, int b, int c);

int dialogUnitsToPixelsX(int units, BaseUnits base = dialogBaseUnits());
int dialogUnitsToPixelsY(int units, BaseUnits base = dialogBaseUnits());

// The pixel rectangle of a control placed at x, y with size w x h in dialog units.
QRect dialogUnitRect(int x, int y, int w, int h, BaseUnits base = dialogBaseUnits());

// The pixel size of a dialog of w x h dialog units (its client area).
QSize dialogUnitSize(int w, int h, BaseUnits base = dialogBaseUnits());

}  // namespace ui
