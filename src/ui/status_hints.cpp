/*
 * Picks and shows status-line hints: hintKey checks ordered rules against a state snapshot, and
 * StatusHints polls its state source on a repeating timer and writes the matched text unless a
 * hold is active.
 */
#include "ui/status_hints.h"

#include "ui/dialog_controls.h"

#include <QLabel>

#include <algorithm>

namespace ui {

const char16_t* hintKey(const HintState& state) {
    if (state.jobRunning) return nullptr;
    if (state.entryCount == 0) return u"AddImagesToListTip";
    if (state.albumNameEmpty) return u"EnterAlbumNameTip";
    if (state.buildFinished) return u"ClearListTip";
    if (state.aliasHasFocus) return u"AliasTip";
    if (state.descriptionLength == 0 && state.describedItems == 0) return u"EnterPhotoDescrTip";
    // Rules are tried in order: with 3 entries, a name, focus in a 5-unit description and 1
    // described item this yields NextPhotoTip; with 2 described items it falls through to
    // PublishButtonTip.
    if (state.descriptionLength >= 2 && state.descriptionHasFocus && state.describedItems < 2) return u"NextPhotoTip";
    if (state.describedItems >= 1) return u"PublishButtonTip";
    return u"Ready";
}

int countDescribedItems(const core::Album& album) {
    return static_cast<int>(std::count_if(album.entries.begin(), album.entries.end(), [&](const core::AlbumEntry& entry) {
        return !album.description(entry.path).empty();
    }));
}

StatusHints::StatusHints(QLabel* statusLine, StateSource state, QObject* parent)
    : QObject(parent), m_statusLine(statusLine), m_state(std::move(state)) {
    m_timer.setInterval(kIntervalMilliseconds);
    connect(&m_timer, &QTimer::timeout, this, &StatusHints::showHint);
}

void StatusHints::start() { m_timer.start(); }

void StatusHints::stop() { m_timer.stop(); }

void StatusHints::holdLine(int milliseconds) { m_held.setRemainingTime(milliseconds); }

void StatusHints::showHint() {
    // The hold starts expired, so hints show until holdLine sets a deadline; a null key leaves the
    // line unchanged.
    if (!m_held.hasExpired()) return;
    if (const char16_t* key = hintKey(m_state())) m_statusLine->setText(tableText(key));
}

}  // namespace ui
