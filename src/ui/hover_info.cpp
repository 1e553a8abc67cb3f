#include "ui/hover_info.h"

#include "app/file_io.h"
#include "ui/album_list.h"
#include "ui/dialog_controls.h"
#include "ui/info_popup.h"

#include <QMouseEvent>

namespace ui {

HoverInfo::HoverInfo(AlbumList* list, std::filesystem::path markerFile)
    : QObject(list), m_list(list), m_markerFile(std::move(markerFile)), m_popup(new InfoPopup(list)),
      m_switchedOn(core::fileSize(m_markerFile) >= 0), m_movieSize([] { return QSize(0, 0); }) {
    m_popup->hide();
    m_list->setMouseTracking(true);
    m_list->viewport()->setMouseTracking(true);
    m_list->viewport()->installEventFilter(this);
    m_list->installEventFilter(this);
    connect(m_list, &QListWidget::currentRowChanged, this, &HoverInfo::currentRowChanged);
}

bool HoverInfo::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_list) {
        // Shown from the keyboard, the popup goes when the list loses the focus.
        if (event->type() == QEvent::FocusOut) m_popup->hide();
        return false;
    }
    if (watched != m_list->viewport()) return false;
    switch (event->type()) {
        case QEvent::MouseMove:
            mouseMoved(static_cast<QMouseEvent*>(event)->position().toPoint());
            break;
        case QEvent::Leave:
        case QEvent::Hide:
            m_popup->hide();
            break;
        case QEvent::ToolTip:
            return m_switchedOn;  // the popup shows the path already
        case QEvent::MouseButtonRelease: {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::RightButton) switchOnOrOff(mouse->position().toPoint());
            break;
        }
        default:
            break;
    }
    return false;  // the list handles every event as usual
}

int HoverInfo::rowAtHeight(int y) const {
    if (m_list->count() == 0) return -1;
    // Only the height counts: entries span the list's width.
    const int x = m_list->visualItemRect(m_list->item(0)).center().x();
    const QModelIndex index = m_list->indexAt(QPoint(x, y));
    return index.isValid() ? index.row() : -1;
}

void HoverInfo::mouseMoved(QPoint position) {
    const int row = m_switchedOn ? rowAtHeight(position.y()) : -1;
    if (row < 0) {
        m_lastHovered = -1;
    } else if (row != m_lastHovered) {
        // Selected as the user selects: the window shows the entry (and a
        // movie's size is known once the player has opened it).
        m_followingMouse = true;
        m_list->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
        m_followingMouse = false;
        m_popup->setInfo(infoText(m_list->item(row)->text(), m_movieSize()), tableText(u"CloseHelp"));
        m_lastHovered = row;
    }
    if (row >= 0) {
        m_popup->move(m_list->viewport()->mapToGlobal(position) + kPopupOffset);
        m_popup->raise();
        m_popup->show();
    } else {
        m_popup->hide();
    }
}

void HoverInfo::refreshInfo() {
    if (m_lastHovered < 0 || m_lastHovered >= m_list->count()) return;
    m_popup->setInfo(infoText(m_list->item(m_lastHovered)->text(), m_movieSize()), tableText(u"CloseHelp"));
}

void HoverInfo::setSwitchedOn(bool on) {
    // The marker file only carries the state to the next run: when it cannot
    // be written or removed, the popup is switched all the same.
    m_switchedOn = on;
    if (on) {
        core::writeFileAtomically(m_markerFile, {});
    } else {
        m_popup->hide();
        std::error_code ignored;
        std::filesystem::remove(m_markerFile, ignored);
    }
}

void HoverInfo::switchOnOrOff(QPoint position) {
    setSwitchedOn(!m_switchedOn);
    if (m_switchedOn) mouseMoved(position);
}

void HoverInfo::switchOnOrOffForSelection() {
    setSwitchedOn(!m_switchedOn);
    if (m_switchedOn) showBesideRow(m_list->currentRow());
}

void HoverInfo::currentRowChanged(int row) {
    // The arrow keys move the selection: the popup follows the entry.
    if (m_switchedOn && !m_followingMouse && m_list->hasFocus()) showBesideRow(row);
}

void HoverInfo::showBesideRow(int row) {
    if (row < 0 || row >= m_list->count()) {
        m_popup->hide();
        return;
    }
    m_popup->setInfo(infoText(m_list->item(row)->text(), m_movieSize()), tableText(u"CloseHelp"));
    m_lastHovered = row;
    const QRect entry = m_list->visualItemRect(m_list->item(row));
    m_popup->move(m_list->viewport()->mapToGlobal(entry.bottomLeft()) + kPopupOffset);
    m_popup->raise();
    m_popup->show();
}

}  // namespace ui
