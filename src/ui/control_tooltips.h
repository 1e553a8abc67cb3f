#pragma once
// Tooltips of the window's controls with a function: the preview, which turns
// pictures, and the image buttons. Texts come from the text table.
#include <QString>

class QWidget;

namespace ui {

inline constexpr int kLongestTooltip = 79;  // characters

// The tooltip of control `id`, at most kLongestTooltip characters; empty for
// a control without one.
QString tooltipText(int id);

// Gives every child of `parent` named by a control number its tooltip.
void installTooltips(QWidget* parent);

}  // namespace ui
