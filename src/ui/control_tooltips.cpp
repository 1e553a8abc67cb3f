#include "ui/control_tooltips.h"

#include "ui/dialog_controls.h"

#include <QWidget>

namespace ui {

namespace {

struct Tooltip {
    int id;
    const char16_t* key;
};

constexpr Tooltip kTooltips[] = {
    {1003, u"PhotoHint"},   {1004, u"AddHint"},       {1005, u"RemoveHint"}, {1006, u"PublishHint"},
    {1007, u"OptionsHint"}, {1009, u"RemoveAllHint"}, {1010, u"UpHint"},     {1011, u"DownHint"},
};

// The first `count` characters, never cutting a character in two.
QString firstCharacters(const QString& text, int count) {
    qsizetype units = 0;
    for (int characters = 0; characters < count && units < text.size(); ++characters) {
        units += text[units].isHighSurrogate() && units + 1 < text.size() ? 2 : 1;
    }
    return text.left(units);
}

}  // namespace

QString tooltipText(int id) {
    for (const Tooltip& tooltip : kTooltips) {
        if (tooltip.id == id) return firstCharacters(tableText(tooltip.key), kLongestTooltip);
    }
    return {};
}

void installTooltips(QWidget* parent) {
    for (const Tooltip& tooltip : kTooltips) {
        if (auto* control = parent->findChild<QWidget*>(QString::number(tooltip.id))) {
            control->setToolTip(tooltipText(tooltip.id));
        }
    }
}

}  // namespace ui
