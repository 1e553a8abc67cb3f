/*
 * Gives the window's controls their tooltips from the text table: kTooltips pairs control numbers
 * with text keys, and installTooltips finds each child by its decimal object name, so only
 * controls created before the call get one.
 */
#include "ui/control_tooltips.h"

#include "ui/dialog_controls.h"
#include "ui/resource_ids.h"

#include <QWidget>

namespace ui {

namespace {

struct Tooltip {
    int id;
    const char16_t* key;
};

constexpr Tooltip kTooltips[] = {
    {ids::PictureFrame, u"PhotoHint"},     {ids::AddButton, u"AddHint"},      {ids::RemoveButton, u"RemoveHint"},
    {ids::PublishButton, u"PublishHint"},  {ids::OptionsButton, u"OptionsHint"}, {ids::SortButton, u"RemoveAllHint"},
    {ids::UpButton, u"UpHint"},            {ids::DownButton, u"DownHint"},
};

// The first `count` characters, never cutting a character in two.
QString firstCharacters(const QString& text, int count) {
    qsizetype units = 0;
    for (int characters = 0; characters < count && units < text.size(); ++characters) {
        // A high surrogate followed by another unit counts as one character of two units: for
        // count 2 on "a", an emoji, "b", units goes 1 then 3, so left(3) keeps the emoji whole.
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
