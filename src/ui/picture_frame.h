#pragma once
// The picture preview (control 1003): shows one picture placed in its box, or
// a busy state while a picture is being decoded, and reports mouse buttons
// released over it (the window turns the picture).
#include <QFrame>
#include <QImage>

#include <filesystem>

namespace ui {

// Where a picture of the fitted size goes in the box: a tall picture (height
// greater than width) at the top, centred across; any other at the left edge,
// centred down (integer halves, truncated). So a wide picture in a tall box
// and a tall picture in a wide box stay at the left or top edge. The rule is
// the same for a box of any size: a resized window grows the box.
QPoint picturePosition(QSize fitted, QSize box);

class PictureFrame : public QFrame {
    Q_OBJECT
public:
    explicit PictureFrame(QWidget* parent = nullptr);

    // The area pictures are fitted into (inside the frame's border).
    QSize box() const { return contentsRect().size(); }

    // Shows `picture` with its top-left corner at `position` in the box.
    void setPicture(const QImage& picture, QPoint position);
    void clear();

    // While busy, the frame says that the picture is on its way.
    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }

    const QImage& picture() const { return m_picture; }
    QRect pictureRect() const;  // in box coordinates; empty when cleared

signals:
    void mouseReleased(Qt::MouseButton button);
    // The box changed size (the window was resized).
    void resized();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QImage m_picture;
    QPoint m_position;
    bool m_busy = false;
};

// The picture decoded at the size that fits `box` (in widget units) at the
// pixel density `ratio`, turned clockwise by `angle`; a null image when the
// file cannot be decoded. Every call decodes the file again.
QImage fittedPicture(const std::filesystem::path& path, int angle, QSize box, qreal ratio);

}  // namespace ui
