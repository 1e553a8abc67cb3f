/*
 * Rotates a link label through the shared promotion list on a single-shot timer: start picks an
 * entry from the clock, and each tick runs the tick action, shows the entry at the index and
 * advances it.
 */
#include "ui/promotion_line.h"

#include "app/app_context.h"
#include "ui/link_label.h"

#include <ctime>
#include <iterator>
#include <mutex>

namespace ui {

PromotionLine::PromotionLine(LinkLabel* line, QObject* parent) : QObject(parent), m_line(line) {
    // Single shot, armed again by every tick, so a slow tick never queues up.
    m_timer.setSingleShot(true);
    m_timer.setInterval(kIntervalMilliseconds);
    connect(&m_timer, &QTimer::timeout, this, &PromotionLine::tick);
}

void PromotionLine::start() {
    {
        const core::AppContext& context = core::appContext();
        std::lock_guard lock(context.promotionsMutex);
        if (!context.promotions.empty()) {
            // With 4 promotions and a clock value of 1007 the start index is 3.
            m_promotionIndex =
                static_cast<int>(std::time(nullptr) % static_cast<std::time_t>(context.promotions.size()));
        }
    }
    showPromotion();
    m_timer.start();
}

void PromotionLine::showPromotion() {
    const core::AppContext& context = core::appContext();
    std::lock_guard lock(context.promotionsMutex);
    if (context.promotions.empty()) return;
    // After the last entry is shown the index equals the size, so the next show wraps to 0; a list
    // that shrank meanwhile is handled the same way.
    if (m_promotionIndex < 0 || m_promotionIndex > static_cast<int>(context.promotions.size()) - 1) {
        m_promotionIndex = 0;
    }
    auto promotion = context.promotions.begin();
    std::advance(promotion, m_promotionIndex);
    m_line->setText(QString::fromStdU16String(promotion->second));
    m_line->setTarget(QString::fromStdU16String(promotion->first));
}

void PromotionLine::tick() {
    m_timer.stop();
    if (m_tickAction) m_tickAction();
    showPromotion();
    ++m_promotionIndex;
    m_timer.start();
}

}  // namespace ui
