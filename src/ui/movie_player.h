#pragma once
// Control 1012: the movie preview. A newly opened movie shows its first
// picture, taken with the FFmpeg libraries on a worker thread, with the
// movie's own proportions inside the control. A click plays the movie with Qt
// Multimedia and pauses it (so does Space while it has the focus); at the end it waits 200 ms and goes back to the
// first picture. A movie without a picture (sound only) leaves the control
// empty and plays its sound on a click.
//
// Nothing here waits for a movie: the first picture arrives when it is ready,
// and playback starts only when asked for, so a movie that opens slowly or
// not at all never blocks the window. GUI thread only.
//
// A movie that carries a rotation (a phone's portrait movie) is shown upright
// in a frame of the upright shape: the first picture comes turned from the
// grabber, and played pictures that arrive sideways are turned here.
#include <QFrame>
#include <QImage>
#include <QRect>
#include <QSize>

#include "imaging/frame_grabber.h"

#include <filesystem>
#include <functional>

class QAudioOutput;
class QMediaPlayer;
class QVideoFrame;
class QVideoSink;

namespace ui {

class VideoPicture;

// Where a movie of `aspect` (width ÷ height) goes inside `client`: when the
// client is at least as wide as the movie's proportions, the full height
// and width height × aspect (truncated), centred across; otherwise the full
// width and height width ÷ aspect (truncated), centred down.
QRect placeVideoRect(QRect client, double aspect);

// A played picture upright: turned clockwise by the movie's quarter `turn`
// (90, 270) when it comes in the stored, sideways shape (the transposed
// `upright` size). The media framework here applies the rotation itself, so
// every other picture (an upside-down movie's too) is returned as it is.
QImage uprightPlaybackPicture(const QImage& picture, int turn, QSize upright);

// A movie's first picture as the player shows it before playing (upright), the
// quarter turn that made it upright, and the colours it was read in; a null
// picture when the movie has none.
struct FirstPicture {
    QImage picture;
    int turn = 0;  // the movie's clockwise quarter turn
    core::FrameColours colours;
};

// A played frame as a picture, read with the colour matrix and range of the
// movie's first picture.
QImage playedPicture(const QVideoFrame& frame, const core::FrameColours& colours);

class MoviePlayer : public QFrame {
    Q_OBJECT
public:
    enum class State { Stopped, Paused, Running };

    explicit MoviePlayer(QWidget* parent = nullptr);
    ~MoviePlayer() override;

    // Once, when the window is set up: how the player's messages are shown.
    void initialise(std::function<void(const QString&)> showMessage);

    // A fresh player for the next movie; the previous one is closed first.
    bool createGraph();
    // Stops and releases the player; the control stays empty.
    void closeGraph();
    // Opens a movie; an empty or missing file opens nothing.
    void openMovie(const std::filesystem::path& path);
    void run();
    void pause();
    void stop();
    // Shows the opening picture, paused, as soon as it has been read.
    void showFirstFrame();
    // Back to the first picture, paused.
    void rewind();
    // Puts the video window where placeVideoRect says.
    void placeVideo();
    void setFullVolume();
    // Plays a paused or stopped movie, pauses a playing one: what a click and
    // the Space key do. Nothing before the movie can be shown.
    void togglePlayback();

    State state() const { return m_state; }
    // The upright size of the movie opened last (0 x 0 until it is known).
    QSize videoSize() const { return m_videoSize; }
    QWidget* videoWindow() const;
    bool hasGraph() const { return m_player != nullptr; }

signals:
    // The movie's first picture is on screen (after opening or rewinding).
    void firstFrameShown();
    // The native size of the movie opened last is known now (0 x 0 for a
    // movie with sound only).
    void videoSizeKnown(QSize size);
    void endOfStream();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void handleMediaStatus(int status);
    void handleFirstPicture(const FirstPicture& first);
    void showPicture(const QImage& picture);
    void report(const QString& format, unsigned long code);

    std::function<void(const QString&)> m_showMessage;
    QMediaPlayer* m_player = nullptr;
    QAudioOutput* m_audio = nullptr;
    QVideoSink* m_videoSink = nullptr;
    VideoPicture* m_videoWindow = nullptr;
    std::filesystem::path m_path;
    QImage m_firstPicture;
    core::FrameColours m_colours;  // how the first picture's colours were read
    State m_state = State::Stopped;
    QString m_failureText;  // the message for a failure of the command asked last
    double m_aspect = 0.0;
    QSize m_videoSize;
    int m_turn = 0;                    // the movie's rotation, applied to played pictures
    bool m_opened = false;             // a movie file was given
    bool m_sourceSet = false;          // the media framework has the movie
    bool m_firstFramePending = false;  // show the first picture once it is read
    bool m_noVideo = false;            // the movie has no picture: sound only, or none that can be read
    bool m_failureReported = false;
    int m_generation = 0;  // counts players, so that late news of a closed one is dropped
};

}  // namespace ui
