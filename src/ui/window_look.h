#pragma once
// What the program's windows share in looks: one font, the program's icon
// and the rotate cursor.
#include <QCursor>
#include <QFont>
#include <QIcon>

class QStyle;

namespace ui {

// The font of every window, menu and dialog of the program: the platform's
// UI font, so that the program's own windows and the platform's dialogs and
// menus look alike. Dialog-unit layouts scale with it (dialog_units.h).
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
