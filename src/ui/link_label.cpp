/*
 * Draws a label as a clickable link and turns a left click, Enter or Space into an address for a
 * replaceable opener. Mouse moves start a poll that keeps the hover colour while the pointer is
 * inside and restores the normal colour once it leaves. After construction, every colour change
 * goes through setColour.
 */
#include "ui/link_label.h"

#include <QDesktopServices>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QUrl>

namespace ui {

namespace {

constexpr int kPollMilliseconds = 100;
constexpr qsizetype kShortestAddress = 6;  // texts of five characters or fewer are no address

}  // namespace

std::optional<QString> linkAddress(const QString& text, const QString& target) {
    // The target wins over the text: a target of six characters or more is returned as it stands,
    // without the mail check.
    if (target.size() >= kShortestAddress) return target;
    if (text.size() < kShortestAddress) return std::nullopt;
    if (text.indexOf(u'@', 1) < 0) return text;
    return QStringLiteral("mailto:") + text;
}

LinkLabel::LinkLabel(QWidget* parent) : QLabel(parent) {
    // The promotion line shows texts from the update server: never as markup.
    setTextFormat(Qt::PlainText);
    setMouseTracking(true);
    setFocusPolicy(Qt::TabFocus);
    m_poll.setInterval(kPollMilliseconds);
    connect(&m_poll, &QTimer::timeout, this, &LinkLabel::pollPointer);
    m_opener = [](const QString& address) { QDesktopServices::openUrl(QUrl::fromUserInput(address)); };
    // Set directly rather than through setColour, which would return early because m_colour
    // already holds the normal colour.
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, QColor(m_colour));
    setPalette(colours);
}

void LinkLabel::enterEvent(QEnterEvent* event) {
    updateCursor();
    QLabel::enterEvent(event);
}

void LinkLabel::mouseMoveEvent(QMouseEvent* event) {
    updateCursor();
    // The hover colour appears on the first poll tick, up to 100 ms after the move; pollPointer
    // stops the timer once the pointer is outside.
    if (!m_poll.isActive()) m_poll.start();
    QLabel::mouseMoveEvent(event);
}

void LinkLabel::open() {
    // clicked is emitted even when linkAddress yields nothing to open.
    emit clicked();
    if (const auto address = linkAddress(text(), m_target)) m_opener(*address);
}

void LinkLabel::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) open();
    QLabel::mousePressEvent(event);
}

void LinkLabel::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    // Only the keypad flag is ignored, so keypad Enter opens the link while Shift+Space or
    // Ctrl+Enter go on to QLabel.
    if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        open();
        event->accept();
        return;
    }
    QLabel::keyPressEvent(event);
}

void LinkLabel::focusInEvent(QFocusEvent* event) {
    // A line without text (no promotion yet) is no stop for the Tab key.
    if (text().isEmpty() && (event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason)) {
        focusNextPrevChild(event->reason() == Qt::TabFocusReason);
        return;
    }
    QLabel::focusInEvent(event);
}

void LinkLabel::paintEvent(QPaintEvent* event) {
    QLabel::paintEvent(event);
    if (!hasFocus()) return;
    QPainter painter(this);
    QStyleOptionFocusRect focus;
    focus.initFrom(this);
    // Around the text, not the whole line: the promotion line is right-aligned.
    const QRect textRect = style()->itemTextRect(fontMetrics(), contentsRect(), alignment(), true, text());
    // One pixel of room on each side, clipped to the widget's own rectangle.
    focus.rect = textRect.adjusted(-1, 0, 1, 0) & rect();
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
}

void LinkLabel::pollPointer() {
    if (rect().contains(mapFromGlobal(QCursor::pos()))) {
        setColour(kHoverColour);
        return;
    }
    m_poll.stop();
    setColour(kNormalColour);
}

void LinkLabel::setColour(QRgb colour) {
    if (colour == m_colour) return;
    m_colour = colour;
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, QColor(colour));
    setPalette(colours);
    update();
}

void LinkLabel::updateCursor() {
    // The same length rule as linkAddress, but on the text only: a short text with a long target
    // keeps the normal cursor.
    if (text().size() >= kShortestAddress) {
        setCursor(Qt::PointingHandCursor);
    } else {
        unsetCursor();
    }
}

}  // namespace ui
