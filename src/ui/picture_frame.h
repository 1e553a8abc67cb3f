#pragma once
// The picture preview (control 1003): shows one picture placed in its box and
// reports mouse buttons released over it (the window turns the picture).
#include <QFrame>
#include <QImage>

#include <filesystem>

namespace ui {

// Where a picture of the fitted size goes in the box: a tall picture starts at
// the top and is centred across, any other starts at the left and is centred
// down (integer halves, truncated).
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

    const QImage& picture() const { return m_picture; }
    QRect pictureRect() const;  // in box coordinates; empty when cleared

signals:
    void mouseReleased(Qt::MouseButton button);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QImage m_picture;
    QPoint m_position;
};

// The picture decoded at the size that fits `box` (in widget units) at the
// pixel density `ratio`, turned clockwise by `angle`; a null image when the
// file cannot be decoded. Every call decodes the file again.
QImage fittedPicture(const std::filesystem::path& path, int angle, QSize box, qreal ratio);

// Decodes the picture at the size that fits the frame's box, turned clockwise
// by `angle`, and shows it placed by picturePosition. A picture that cannot be
// decoded leaves the frame cleared. Every call decodes the file again.
void drawPictureInRect(const std::filesystem::path& path, int angle, PictureFrame& frame);

}  // namespace ui
