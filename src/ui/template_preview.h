#pragma once
// The template's preview picture in the Options dialog (control 1043): a
// grey box with a border into which html/<template>/preview.jpg is drawn
// fitted. The picture is decoded anew on every paint, so a preview replaced
// on disk shows at once; nothing is kept between paints.
#include <QFrame>

#include <filesystem>

namespace ui {

class TemplatePreview : public QFrame {
    Q_OBJECT
public:
    explicit TemplatePreview(QWidget* parent = nullptr);

    // The picture to show; an empty path shows the empty box.
    void setPicturePath(const std::filesystem::path& path);
    const std::filesystem::path& picturePath() const { return m_path; }

    // Where the last paint put the picture, in widget coordinates; empty when
    // nothing was drawn.
    QRect drawnRect() const { return m_drawn; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::filesystem::path m_path;
    QRect m_drawn;
};

}  // namespace ui
