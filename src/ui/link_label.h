#pragma once
// A text line that behaves like a web link: blue, red while the pointer is
// over it (watched by a 100 ms poll, so it turns blue again even when no
// leave notice arrives), a hand cursor for texts longer than five characters,
// and a click that opens its target, its text, or "mailto:" + its text.
// A link line is reached with Tab and opened with Enter or
// Space; it shows the focus with the style's focus frame.
#include <QLabel>
#include <QTimer>

#include <functional>
#include <optional>

namespace ui {

// What a click opens: the target when it is longer than five characters;
// otherwise the text when it is longer than five characters, as a mail
// address ("mailto:" + text) when it has an '@' after its first character;
// otherwise nothing.
std::optional<QString> linkAddress(const QString& text, const QString& target);

class LinkLabel : public QLabel {
    Q_OBJECT
public:
    static constexpr QRgb kNormalColour = qRgb(0, 0, 255);
    static constexpr QRgb kHoverColour = qRgb(255, 0, 0);

    explicit LinkLabel(QWidget* parent = nullptr);

    void setTarget(const QString& target) { m_target = target; }
    const QString& target() const { return m_target; }
    QRgb colour() const { return m_colour; }
    bool polling() const { return m_poll.isActive(); }

    // Opens an address; by default the desktop's default action.
    using Opener = std::function<void(const QString& address)>;
    void setOpener(Opener opener) { m_opener = std::move(opener); }

signals:
    void clicked();

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void enterEvent(QEnterEvent* event) override;

private:
    void open();
    void pollPointer();
    void setColour(QRgb colour);
    void updateCursor();

    QString m_target;
    QRgb m_colour = kNormalColour;
    QTimer m_poll;
    Opener m_opener;
};

}  // namespace ui
