/*
 * Scales dialog-unit layouts by the application font's base units.
 */
#include "ui/dialog_units.h"

#include <QApplication>
#include <QFontMetrics>

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace ui {

BaseUnits dialogBaseUnits() {
    const QFontMetrics metrics(QApplication::font());
    const int letters = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return {static_cast<int>(std::lround(letters / 52.0)), metrics.height()};
}

int mulDiv(int a, int b, int c) {
    const int64_t product = static_cast<int64_t>(a) * b;
    const int64_t half = std::llabs(c) / 2;
    const bool negative = (product < 0) != (c < 0);
    // Adding half the divisor before dividing the magnitudes rounds halves away from zero, then
    // the sign is restored: mulDiv(5, 6, 4) is (30 + 2) / 4 = 8, and mulDiv(-5, 6, 4) is -8.
    const int64_t magnitude = (std::llabs(product) + half) / std::llabs(c);
    return static_cast<int>(negative ? -magnitude : magnitude);
}

// Four horizontal units make one base width: 10 units at base width 6 give 15 pixels.
int dialogUnitsToPixelsX(int units, BaseUnits base) { return mulDiv(units, base.x, 4); }
int dialogUnitsToPixelsY(int units, BaseUnits base) { return mulDiv(units, base.y, 8); }

QRect dialogUnitRect(int x, int y, int w, int h, BaseUnits base) {
    return {dialogUnitsToPixelsX(x, base), dialogUnitsToPixelsY(y, base), dialogUnitsToPixelsX(w, base),
            dialogUnitsToPixelsY(h, base)};
}

QSize dialogUnitSize(int w, int h, BaseUnits base) {
    return {dialogUnitsToPixelsX(w, base), dialogUnitsToPixelsY(h, base)};
}

}  // namespace ui
