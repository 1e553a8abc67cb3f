#include "ui/about_dialog.h"

#include "app/app_context.h"
#include "ui/dialog_controls.h"
#include "ui/dialog_units.h"
#include "ui/window_look.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

namespace ui {

AboutDialog::AboutDialog(QWidget* parent, LinkLabel::Opener opener) : QDialog(parent) {
    setFont(dialogFont());
    setWindowTitle(tableText(u"AboutCaption"));
    setFixedSize(dialogUnitSize(233, 72));

    auto* group = placeControl(new QGroupBox(tableText(u"Development"), this), 21002, 7, 7, 219, 46);
    // The caption sits on the frame's top line, interrupting it, as in a
    // Windows group box, not above the frame.
    // The frame's top line runs through the middle of the caption's row, and
    // the caption, on the window's colour, interrupts it.
    const int captionMiddle = group->fontMetrics().height() / 2;
    group->setStyleSheet(QStringLiteral("QGroupBox { border: 1px solid palette(mid); margin-top: %1px; }"
                                        "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left;"
                                        " left: 6px; padding: 0 2px; background-color: palette(window); }")
                             .arg(captionMiddle));
    group->lower();

    // An icon control keeps the icon's own size at its place.
    auto* icon = new QLabel(this);
    icon->setGeometry(QRect(dialogUnitRect(9, 16, 20, 20).topLeft(), QSize(32, 32)));
    icon->setPixmap(windowIcon128().pixmap(32, 32));

    // The rights notice of the text table is longer than the half row it
    // once had: name and version, the notice and the address take a row
    // each, all inside the box's 72 dialog units.
    placeControl(new QLabel(tableText(u"ProgName"), this), 21003, 41, 18, 84, 8);
    // The text table's "Version" names the version; the number itself is the program's.
    const QString version = tableText(u"Version") + u' ' + QString::fromStdU16String(core::appContext().programVersion);
    placeControl(new QLabel(version, this), 21005, 130, 18, 84, 8);
    placeControl(new QLabel(tableText(u"Copyright"), this), 21004, 41, 29, 180, 8);
    // Room for the caption in fonts wider than Arial, the platform's UI font among them.
    placeControl(new QLabel(QStringLiteral("email:"), this), 0, 41, 40, 25, 8);
    auto* email = placeControl(new LinkLabel(this), 21006, 68, 40, 120, 8);
    email->setText(tableText(u"Email"));
    if (opener) email->setOpener(std::move(opener));

    auto* ok = placeControl(new QPushButton(QStringLiteral("OK"), this), 1, 176, 55, 50, 12);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

}  // namespace ui
