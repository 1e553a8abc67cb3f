#include "ui/dialog_units.h"

#include <cstdint>
#include <cstdlib>

namespace ui {

namespace {

constexpr int kBaseUnitX = 6;   // average character width of Arial 8 pt at 96 dpi
constexpr int kBaseUnitY = 12;  // its character height

}  // namespace

int mulDiv(int a, int b, int c) {
    const int64_t product = static_cast<int64_t>(a) * b;
    const int64_t half = std::llabs(c) / 2;
    const bool negative = (product < 0) != (c < 0);
    const int64_t magnitude = (std::llabs(product) + half) / std::llabs(c);
    return static_cast<int>(negative ? -magnitude : magnitude);
}

int dialogUnitsToPixelsX(int units) { return mulDiv(units, kBaseUnitX, 4); }
int dialogUnitsToPixelsY(int units) { return mulDiv(units, kBaseUnitY, 8); }

QRect dialogUnitRect(int x, int y, int w, int h) {
    return {dialogUnitsToPixelsX(x), dialogUnitsToPixelsY(y), dialogUnitsToPixelsX(w), dialogUnitsToPixelsY(h)};
}

QSize dialogUnitSize(int w, int h) { return {dialogUnitsToPixelsX(w), dialogUnitsToPixelsY(h)}; }

}  // namespace ui
