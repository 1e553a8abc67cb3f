#pragma once
// What the program's windows share in looks: the dialog font the layouts
// were measured in, the program's icon and the rotate cursor.
#include <QCursor>
#include <QFont>
#include <QIcon>

class QStyle;

namespace ui {

// Arial 8 pt at 96 dpi, as a pixel size so the layout does not depend on the
// screen's reported resolution.
QFont dialogFont();

// Icon 128 in its sizes.
QIcon windowIcon128();

// Cursor 104: a clockwise turn, hot spot in its middle.
QCursor rotateCursor104();

// A style for a menu bar that is entered with Alt alone and left with Escape,
// as users of Windows programs expect, and that shows the chosen title; owned
// by `owner`.
QStyle* menuBarStyleWithAltNavigation(QObject* owner);

}  // namespace ui
