#pragma once
// Helpers for dialogs laid out from dialog units: controls carry their
// resource numbers as object names, and captions come from the text table.
#include "app/text_table.h"
#include "ui/dialog_units.h"

#include <QString>
#include <QWidget>

namespace ui {

// The text table's text for `key`, as shown on screen.
inline QString tableText(const char16_t* key) { return QString::fromStdU16String(core::lookupText(key)); }

// Names `control` by its resource number (0: unnamed) and puts it at the
// pixel place of dialog-unit rectangle x, y, w, h.
template <typename Control>
Control* placeControl(Control* control, int id, int x, int y, int w, int h) {
    if (id != 0) control->setObjectName(QString::number(id));
    control->setGeometry(dialogUnitRect(x, y, w, h));
    return control;
}

}  // namespace ui
