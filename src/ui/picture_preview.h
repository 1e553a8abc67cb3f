#pragma once
// What the picture area (control 1003) shows for the selected entry: the
// held picture turned and fitted into the frame, or a busy state while a
// decode runs on the worker. Turning the picture that is shown turns the
// held copy and decodes nothing. GUI thread only.
#include "ui/preview_decoder.h"

#include <QObject>
#include <QTimer>

#include <filesystem>
#include <memory>

namespace ui {

class PictureFrame;

class PicturePreview : public QObject {
    Q_OBJECT
public:
    explicit PicturePreview(PictureFrame& frame, QObject* parent = nullptr);
    ~PicturePreview() override;

    // Shows the picture at `path` turned clockwise by `angle` (90, 180, 270;
    // other values leave it unturned): at once when the held picture is that
    // file's, otherwise once the worker has decoded it.
    void show(const std::filesystem::path& path, int angle);
    // Shows nothing; a decode under way is dropped when it ends.
    void clear();
    // Whether a decode for the picture to show is still under way.
    bool busy() const { return m_decoder->busy(); }

    // Replaces the decode the worker runs (tests hold it on a latch).
    void useDecodeFunction(PreviewDecodeFunction decode);

private:
    void takeDecoded(const HeldPicture& picture);
    void present();
    QSize deviceBox() const;

    void frameResized();

    PictureFrame& m_frame;
    QTimer* m_redecodeTimer;  // a sharp decode once the window has its new size
    std::unique_ptr<PreviewDecoder> m_decoder;
    HeldPicture m_held;
    QSize m_heldBox;                   // the box the held picture was decoded for
    std::filesystem::path m_wanted;    // the picture to show; empty for none
    int m_angle = 0;
};

}  // namespace ui
