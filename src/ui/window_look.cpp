#include "ui/window_look.h"

#include <QApplication>
#include <QPixmap>
#include <QProxyStyle>
#include <QStyleOptionMenuItem>

namespace ui {

namespace {

class AltNavigationStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == SH_MenuBar_AltKeyNavigation) return 1;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }

    // The base style highlights a menu title only while its menu is open, so
    // a title chosen with Alt or the arrow keys would look like nothing
    // happened: a selected title is drawn highlighted too.
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        if (element == CE_MenuBarItem && (option->state & State_Selected)) {
            if (const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option)) {
                QStyleOptionMenuItem highlighted = *item;
                highlighted.state |= State_Sunken;
                QProxyStyle::drawControl(element, &highlighted, painter, widget);
                return;
            }
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }
};

}  // namespace

QFont dialogFont() { return QApplication::font(); }

QIcon windowIcon128() {
    QIcon icon;
    for (int size : {16, 32, 48}) icon.addFile(QStringLiteral(":/ui/icon128-%1.png").arg(size), QSize(size, size));
    return icon;
}

QStyle* menuBarStyleWithAltNavigation(QObject* owner) {
    auto* style = new AltNavigationStyle;
    style->setParent(owner);
    return style;
}

QCursor rotateCursor104() {
    const QPixmap picture(QStringLiteral(":/ui/cursor104.png"));
    if (picture.isNull()) return QCursor(Qt::ArrowCursor);
    return QCursor(picture, picture.width() / 2, picture.height() / 2);
}

}  // namespace ui
