#pragma once
// The guidance in the window's status line (control 1056): every two seconds
// the first hint rule that applies to the window's state is shown, except
// while a gallery build or an upload runs, when the status line belongs to
// the job. Runs on the GUI thread.
#include "album/album.h"

#include <QObject>
#include <QDeadlineTimer>
#include <QTimer>

#include <functional>

class QLabel;

namespace ui {

// What the hint rules look at.
struct HintState {
    bool jobRunning = false;
    int entryCount = 0;
    bool albumNameEmpty = true;
    bool buildFinished = false;
    bool aliasHasFocus = false;
    int descriptionLength = 0;  // code units in the description field
    bool descriptionHasFocus = false;
    int describedItems = 0;
};

// The text-table key of the first rule that applies; null while a job runs.
const char16_t* hintKey(const HintState& state);

// Entries with a typed description. A turn alone (";90", as a photo turned
// upright by its camera's orientation is stored) is no description.
int countDescribedItems(const core::Album& album);

class StatusHints : public QObject {
    Q_OBJECT
public:
    static constexpr int kIntervalMilliseconds = 2000;  // HINT_TIMER
    using StateSource = std::function<HintState()>;

    StatusHints(QLabel* statusLine, StateSource state, QObject* parent = nullptr);

    void start();
    void stop();
    bool isRunning() const { return m_timer.isActive(); }

    // One tick: the hint for the present state, or nothing while a job runs
    // or a notice is held.
    void showHint();

    // Leaves the status line's present text (a notice such as a stopped
    // build) in place for `milliseconds` before the hints go on.
    void holdLine(int milliseconds);

private:
    QLabel* m_statusLine;
    StateSource m_state;
    QTimer m_timer;
    QDeadlineTimer m_held{0};
};

}  // namespace ui
