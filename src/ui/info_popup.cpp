/*
 * Builds and shows the information popup's text. infoText joins an entry's path with its file size
 * and its picture or movie dimensions. InfoPopup lays out a read-only text box and a caption line
 * in dialog units, inside a frameless tooltip window that takes neither the focus nor the mouse.
 * setInfo keeps the text as given, CR LF included, so info() returns it unchanged while the box
 * shows LF breaks.
 */
#include "ui/info_popup.h"

#include "album/album_edit.h"
#include "app/file_io.h"
#include "app/text.h"
#include "imaging/picture_loader.h"
#include "ui/dialog_controls.h"
#include "ui/window_look.h"

#include <QLabel>
#include <QPlainTextEdit>

namespace ui {

QString infoText(const QString& path, QSize movieSize) {
    const std::u16string text = path.toStdU16String();
    const std::filesystem::path file = core::toPath(text);
    QSize size = movieSize;
    // A picture's size is read from its file, 0 x 0 when that fails; any other file shows the
    // movie size passed in.
    if (core::isPictureFile(text)) {
        const auto picture = core::pictureSize(file);
        size = picture ? QSize(picture->width, picture->height) : QSize(0, 0);
    }
    return path + QStringLiteral("\r\n") + tableText(u"Size: ") + QString::number(core::fileSize(file)) +
           QStringLiteral("b ") + tableText(u"Width: ") + QString::number(size.width()) + tableText(u" Height: ") +
           QString::number(size.height());
}

InfoPopup::InfoPopup(QWidget* parent) : QFrame(parent, Qt::ToolTip | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("145"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setFont(dialogFont());
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setAutoFillBackground(true);
    // 174 x 42 dialog units: at the default 6 x 12 base units that is 261 x 63 pixels.
    setFixedSize(dialogUnitSize(174, 42));

    m_info = placeControl(new QPlainTextEdit(this), 1006, 2, 2, 158, 31);
    m_info->setReadOnly(true);
    m_info->setEnabled(false);
    m_info->setFrameStyle(QFrame::NoFrame);
    m_info->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_info->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_info->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // Disabled so that it never takes the focus or the mouse, but written in
    // the normal text colour: the popup is there to be read.
    QPalette colours = m_info->palette();
    for (QWidget* part : {static_cast<QWidget*>(m_info), m_info->viewport()}) {
        // Text takes the active colour and the background the popup's window colour, so the
        // disabled box reads as normal text on the popup's face.
        colours.setColor(QPalette::Disabled, QPalette::Text, colours.color(QPalette::Active, QPalette::Text));
        colours.setColor(QPalette::Disabled, QPalette::Base, palette().color(QPalette::Window));
        part->setPalette(colours);
    }
    m_closeHelp = placeControl(new QLabel(this), 1005, 2, 32, 170, 8);
}

void InfoPopup::setInfo(const QString& info, const QString& closeHelp) {
    m_infoText = info;
    // The edit breaks lines at LF; the CR of the CR LF would show as a glyph.
    m_info->setPlainText(QString(info).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    m_closeHelp->setText(closeHelp);
}

QString InfoPopup::info() const { return m_infoText; }

}  // namespace ui
