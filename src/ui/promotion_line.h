#pragma once
// The rotating promotion line (link line 1058): it shows one entry of the
// promotion list at a time, its title as text and its tracking address as the
// link, and moves on to the next every 15 seconds. Each tick first runs the
// tick action (the window starts the update check there, which may rewrite the
// list on its own thread), so the list is read under its lock every time.
// Runs on the GUI thread.
#include <QObject>
#include <QTimer>

#include <functional>

namespace ui {

class LinkLabel;

class PromotionLine : public QObject {
    Q_OBJECT
public:
    static constexpr int kIntervalMilliseconds = 15000;  // PROMO_TIMER

    explicit PromotionLine(LinkLabel* line, QObject* parent = nullptr);

    // Starts at an entry chosen by the clock (when there is a list), shows
    // it and arms the timer.
    void start();

    // Runs at the start of every tick.
    void setTickAction(std::function<void()> action) { m_tickAction = std::move(action); }

    // Shows the entry at promotionIndex, going back to the first when the
    // index is past the end of the list; with no promotions nothing changes.
    void showPromotion();

    // One tick: the tick action, the promotion, the next index, the timer again.
    void tick();

    int promotionIndex() const { return m_promotionIndex; }
    void setPromotionIndex(int index) { m_promotionIndex = index; }
    bool isRunning() const { return m_timer.isActive(); }

private:
    LinkLabel* m_line;
    QTimer m_timer;
    int m_promotionIndex = 0;
    std::function<void()> m_tickAction;
};

}  // namespace ui
