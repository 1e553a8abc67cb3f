#include "ui/movie_player.h"

#include "app/file_io.h"
#include "imaging/frame_grabber.h"

#include <QAudioOutput>
#include <QFuture>
#include <QMediaPlayer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPromise>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <QTransform>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <QVideoSink>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

namespace ui {

// The video window: shows a picture scaled to fill it. Pictures are drawn on
// the CPU, which works on every display and costs little at the preview's size.
class VideoPicture : public QWidget {
public:
    using QWidget::QWidget;

    void setPicture(const QImage& picture) {
        m_picture = picture;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(rect(), m_picture);
    }

private:
    QImage m_picture;
};

namespace {

// The pause at the end of a movie before it goes back to its first picture.
constexpr int kRewindDelayMs = 200;

const QString kRunFailed = QStringLiteral("\r\n*** Failed(%1) in Run()!\r\n");
const QString kPauseFailed = QStringLiteral("\r\n*** Failed(%1) in Pause()!\r\n");
const QString kStopFailed = QStringLiteral("\r\n*** Failed(%1) in Stop()!\r\n");

// The movie's first picture, upright (a null image when it has none that can
// be read), the quarter turn that made it upright and the colours it was read in.
FirstPicture readFirstPicture(const std::filesystem::path& movie) {
    const QTemporaryDir scratch;
    if (!scratch.isValid()) return {};
    const std::filesystem::path bitmap = std::filesystem::path(scratch.path().toStdString()) / "first.bmp";
    core::FrameGrabber grabber;
    if (grabber.grab(movie, bitmap) != core::GrabOutcome::FrameWritten) return {};
    return {QImage(QString::fromStdString(bitmap.string())), core::movieQuarterTurn(movie), grabber.lastColours()};
}

std::optional<QVideoFrameFormat::ColorSpace> qtColourSpace(core::ColourMatrix matrix) {
    switch (matrix) {
        case core::ColourMatrix::Bt601: return QVideoFrameFormat::ColorSpace_BT601;
        case core::ColourMatrix::Bt709: return QVideoFrameFormat::ColorSpace_BT709;
        case core::ColourMatrix::Bt2020: return QVideoFrameFormat::ColorSpace_BT2020;
        case core::ColourMatrix::Other: break;
    }
    return std::nullopt;
}

// `frame` with the given colour space and range: a copy of its planes under
// the corrected format (a frame's format cannot be changed in place).
QVideoFrame withColours(const QVideoFrame& frame, const QVideoFrameFormat& format) {
    QVideoFrame source(frame);
    if (!source.map(QVideoFrame::ReadOnly)) return frame;
    QVideoFrame copy(format);
    if (!copy.map(QVideoFrame::WriteOnly)) return frame;
    for (int plane = 0; plane < std::min(source.planeCount(), copy.planeCount()); ++plane) {
        const int fromStride = source.bytesPerLine(plane);
        const int toStride = copy.bytesPerLine(plane);
        if (fromStride <= 0 || toStride <= 0) continue;
        const int rows = std::min(source.mappedBytes(plane) / fromStride, copy.mappedBytes(plane) / toStride);
        const int bytes = std::min(fromStride, toStride);
        for (int row = 0; row < rows; ++row) {
            std::memcpy(copy.bits(plane) + static_cast<ptrdiff_t>(row) * toStride,
                        source.bits(plane) + static_cast<ptrdiff_t>(row) * fromStride, static_cast<size_t>(bytes));
        }
    }
    copy.unmap();
    source.unmap();
    return copy;
}

}  // namespace

QImage uprightPlaybackPicture(const QImage& picture, int turn, QSize upright) {
    // Qt Multimedia's GStreamer back end applies the rotation itself; a back end
    // that does not hands over pictures of the stored, sideways shape.
    const bool sideways = (turn == 90 || turn == 270) && upright.width() != upright.height() &&
                          picture.size() == upright.transposed();
    return sideways ? picture.transformed(QTransform().rotate(turn)) : picture;
}

QImage playedPicture(const QVideoFrame& frame, const core::FrameColours& colours) {
    // The media framework guesses the matrix of a movie that states none
    // (BT.709 for HD); the first picture was read with the movie's own or
    // BT.601, and playback must not change the colours the user saw.
    const std::optional<QVideoFrameFormat::ColorSpace> space = qtColourSpace(colours.matrix);
    const QVideoFrameFormat::ColorRange range =
        colours.fullRange ? QVideoFrameFormat::ColorRange_Full : QVideoFrameFormat::ColorRange_Video;
    QVideoFrameFormat format = frame.surfaceFormat();
    if (!space || (format.colorSpace() == *space && format.colorRange() == range)) return frame.toImage();
    format.setColorSpace(*space);
    format.setColorRange(range);
    return withColours(frame, format).toImage();
}

QRect placeVideoRect(QRect client, double aspect) {
    const int width = client.width();
    const int height = client.height();
    if (height <= 0) return {client.topLeft(), QSize(0, 0)};
    if (static_cast<double>(width) / height >= aspect) {
        const int fitted = static_cast<int>(height * aspect);
        return {client.left() + (width - fitted) / 2, client.top(), fitted, height};
    }
    const int fitted = static_cast<int>(width / aspect);
    return {client.left(), client.top() + (height - fitted) / 2, width, fitted};
}

MoviePlayer::MoviePlayer(QWidget* parent) : QFrame(parent) {
    // Reached by Tab and by a click, so that Space plays and pauses.
    setFocusPolicy(Qt::StrongFocus);
}

MoviePlayer::~MoviePlayer() { closeGraph(); }

QWidget* MoviePlayer::videoWindow() const { return m_videoWindow; }

void MoviePlayer::initialise(std::function<void(const QString&)> showMessage) {
    m_showMessage = std::move(showMessage);
    m_state = State::Stopped;
}

bool MoviePlayer::createGraph() {
    closeGraph();
    m_player = new QMediaPlayer(this);
    m_audio = new QAudioOutput(this);
    m_player->setAudioOutput(m_audio);
    m_videoSink = new QVideoSink(this);
    m_player->setVideoSink(m_videoSink);
    m_videoWindow = new VideoPicture(this);
    m_videoWindow->hide();
    // Clicks go to the control, which plays or pauses.
    m_videoWindow->setAttribute(Qt::WA_TransparentForMouseEvents);

    // News from the framework may arrive queued from its threads: news of a
    // closed player is dropped.
    const int generation = ++m_generation;
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this, [this, generation](QMediaPlayer::MediaStatus status) {
        if (generation == m_generation) handleMediaStatus(status);
    });
    connect(m_player, &QMediaPlayer::errorOccurred, this, [this, generation](QMediaPlayer::Error error) {
        if (generation != m_generation) return;
        // One message per movie, however many steps of it fail.
        if (!m_failureReported) report(m_failureText, static_cast<unsigned long>(error));
        m_failureReported = true;
    });
    // Queued: the framework hands a picture over while its streaming thread
    // waits (briefly) for the window, and turning it into an image may take
    // longer than that wait the first time (on some displays it sets up
    // OpenGL); a handover that times out stops the movie with a stream error.
    connect(
        m_videoSink, &QVideoSink::videoFrameChanged, this,
        [this, generation](const QVideoFrame& frame) {
            if (generation == m_generation && frame.isValid() && m_state != State::Stopped) {
                // The framework hands over the frames as stored: a portrait phone movie is turned here.
                showPicture(uprightPlaybackPicture(playedPicture(frame, m_colours), m_turn, m_videoSize));
            }
        },
        Qt::QueuedConnection);
    m_state = State::Stopped;
    return true;
}

void MoviePlayer::closeGraph() {
    if (!m_player) return;
    ++m_generation;
    stop();
    // Released later: this may run inside one of the player's own signals.
    m_player->disconnect(this);
    m_videoSink->disconnect(this);
    m_videoWindow->hide();
    m_player->deleteLater();
    m_audio->deleteLater();
    m_videoSink->deleteLater();
    m_videoWindow->deleteLater();
    m_player = nullptr;
    m_audio = nullptr;
    m_videoSink = nullptr;
    m_videoWindow = nullptr;
    m_opened = false;
    m_sourceSet = false;
    m_firstFramePending = false;
    m_noVideo = false;
    m_firstPicture = QImage();
    m_turn = 0;
}

void MoviePlayer::openMovie(const std::filesystem::path& path) {
    if (!m_player || core::fileSize(path) <= 0) return;
    // Every movie gets its own proportions, never those of the one before.
    m_path = path;
    m_aspect = 0.0;
    m_videoSize = QSize();
    m_opened = true;
    m_noVideo = false;
    m_failureReported = false;

    // The first picture is read on a worker; the window goes on meanwhile.
    auto promise = std::make_shared<QPromise<FirstPicture>>();
    QFuture<FirstPicture> firstPicture = promise->future();
    QThreadPool::globalInstance()->start([promise, path] {
        promise->start();
        promise->addResult(readFirstPicture(path));
        promise->finish();
    });
    const int generation = m_generation;
    firstPicture.then(this, [this, generation](const FirstPicture& picture) {
        if (generation == m_generation) handleFirstPicture(picture);
    });
}

void MoviePlayer::run() {
    if (!m_player || !m_opened) return;
    m_failureText = kRunFailed;
    if (!m_sourceSet) {
        m_player->setSource(QUrl::fromLocalFile(QString::fromStdString(m_path.string())));
        m_sourceSet = true;
    }
    m_player->play();
    m_state = State::Running;
}

void MoviePlayer::pause() {
    if (!m_player || m_state != State::Running) return;
    m_failureText = kPauseFailed;
    m_player->pause();
    m_state = State::Paused;
}

void MoviePlayer::stop() {
    if (!m_player || m_state == State::Stopped) return;
    m_failureText = kStopFailed;
    m_player->stop();
    m_state = State::Stopped;
}

void MoviePlayer::showFirstFrame() {
    if (!m_player || !m_opened) return;
    m_failureText = kRunFailed;
    if (m_noVideo) {
        m_state = State::Paused;
        return;
    }
    if (m_firstPicture.isNull()) {
        m_firstFramePending = true;  // shown when it has been read
        return;
    }
    showPicture(m_firstPicture);
    m_state = State::Paused;
    emit firstFrameShown();
}

void MoviePlayer::rewind() {
    if (!m_player) return;
    stop();
    // The next play starts from the beginning; until then the first picture stands.
    showFirstFrame();
}

void MoviePlayer::setFullVolume() {
    if (m_audio) m_audio->setVolume(1.0f);
}

void MoviePlayer::placeVideo() {
    if (!m_videoWindow || m_aspect <= 0.0) return;
    m_videoWindow->setGeometry(placeVideoRect(contentsRect(), m_aspect));
}

void MoviePlayer::handleFirstPicture(const FirstPicture& first) {
    const QImage& picture = first.picture;
    m_turn = first.turn;
    m_colours = first.colours;
    if (picture.isNull()) {
        // No picture to show: a movie with sound only (or a picture that
        // cannot be read). The control stays empty and a click plays what the
        // media framework can; it reports its own failure then.
        m_firstFramePending = false;
        m_noVideo = true;
        m_videoSize = QSize(0, 0);
        m_state = State::Paused;
        emit videoSizeKnown(m_videoSize);
        return;
    }
    m_firstPicture = picture;
    m_videoSize = picture.size();
    m_aspect = static_cast<double>(picture.width()) / picture.height();
    emit videoSizeKnown(m_videoSize);
    if (m_firstFramePending) {
        m_firstFramePending = false;
        showFirstFrame();
    }
}

void MoviePlayer::showPicture(const QImage& picture) {
    if (!m_videoWindow) return;
    m_videoWindow->setPicture(picture);
    placeVideo();
    m_videoWindow->show();
}

void MoviePlayer::handleMediaStatus(int status) {
    if (status != QMediaPlayer::EndOfMedia) return;
    emit endOfStream();
    const int generation = m_generation;
    QTimer::singleShot(kRewindDelayMs, this, [this, generation] {
        if (generation == m_generation) rewind();
    });
}

void MoviePlayer::report(const QString& format, unsigned long code) {
    if (!m_showMessage) return;
    const QString message = format.arg(code, 8, 16, QLatin1Char('0'));
    // Shown once control is back in the window's loop, not inside the media framework's signal.
    QMetaObject::invokeMethod(
        this, [show = m_showMessage, message] { show(message); }, Qt::QueuedConnection);
}

void MoviePlayer::togglePlayback() {
    if (!m_player || (m_firstPicture.isNull() && !m_noVideo)) return;
    if (m_state == State::Running) {
        pause();
    } else {
        run();
    }
}

void MoviePlayer::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) togglePlayback();
    QFrame::mouseReleaseEvent(event);
}

void MoviePlayer::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
        togglePlayback();
        event->accept();
        return;
    }
    QFrame::keyPressEvent(event);
}

void MoviePlayer::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    placeVideo();
}

}  // namespace ui
