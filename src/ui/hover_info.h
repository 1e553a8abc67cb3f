#pragma once
// The information popup's behaviour over the album list: while it is switched
// on, the entry under the mouse is selected (so the window shows it) and the
// popup shows its information 10 pixels right of and below the pointer; it
// hides when the mouse leaves the list. A right-button release over the list
// switches it on or off; the marker file records the state for the next run.
// While it is switched on, the rows' own tooltips stay hidden: they would be
// drawn over the popup. From the keyboard, the menu key (or Shift+F10) does
// what the right button does, and while the list has the focus the popup
// sits beside the selected entry, following the arrow keys, until the list
// loses the focus.
// Runs on the GUI thread.
#include <QObject>
#include <QPoint>
#include <QSize>

#include <filesystem>
#include <functional>

namespace ui {

class AlbumList;
class InfoPopup;

class HoverInfo : public QObject {
    Q_OBJECT
public:
    static constexpr QPoint kPopupOffset{10, 10};

    // Switched on when `markerFile` can be read.
    HoverInfo(AlbumList* list, std::filesystem::path markerFile);

    bool isSwitchedOn() const { return m_switchedOn; }
    // The row under the mouse at the last move, -1 for none.
    int lastHoveredRow() const { return m_lastHovered; }
    InfoPopup* popup() const { return m_popup; }

    // The size of the movie the player opened last; 0 x 0 without a player.
    using MovieSize = std::function<QSize()>;
    void setMovieSizeSource(MovieSize source) { m_movieSize = std::move(source); }

    // What a right-button release over the list does; `position` is in the
    // list's viewport.
    void switchOnOrOff(QPoint position);

    // What the menu key in the list does: switches the popup on beside the
    // selected entry, or off.
    void switchOnOrOffForSelection();

    // Writes the hovered entry's information again, for a value that became
    // known after it was shown (a movie's size arrives with its first picture).
    void refreshInfo();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void mouseMoved(QPoint position);
    int rowAtHeight(int y) const;
    void setSwitchedOn(bool on);
    // Shows the popup for `row` just below its entry (keyboard use).
    void showBesideRow(int row);
    void currentRowChanged(int row);

    AlbumList* m_list;
    std::filesystem::path m_markerFile;
    InfoPopup* m_popup;
    bool m_switchedOn = false;
    int m_lastHovered = -1;
    bool m_followingMouse = false;  // the mouse selects the row: the popup stays at the pointer
    MovieSize m_movieSize;
};

}  // namespace ui
