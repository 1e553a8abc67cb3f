#include "ui/movie_player.h"

#include "app/file_io.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>
#include <QVideoWidget>

namespace ui {

namespace {

// The pause at the end of a movie before it goes back to its first picture.
constexpr int kRewindDelayMs = 200;

const QString kRunFailed = QStringLiteral("\r\n*** Failed(%1) in Run()!\r\n");
const QString kPauseFailed = QStringLiteral("\r\n*** Failed(%1) in Pause()!\r\n");
const QString kStopFailed = QStringLiteral("\r\n*** Failed(%1) in Stop()!\r\n");

}  // namespace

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

MoviePlayer::MoviePlayer(QWidget* parent) : QFrame(parent) {}

MoviePlayer::~MoviePlayer() { closeGraph(); }

void MoviePlayer::initialise(std::function<void(const QString&)> showMessage) {
    m_showMessage = std::move(showMessage);
    m_state = State::Stopped;
}

bool MoviePlayer::createGraph() {
    closeGraph();
    m_player = new QMediaPlayer(this);
    m_audio = new QAudioOutput(this);
    m_player->setAudioOutput(m_audio);
    m_videoWindow = new QVideoWidget(this);
    m_videoWindow->hide();
    // The placement rule keeps the proportions; the video fills its window exactly.
    m_videoWindow->setAspectRatioMode(Qt::IgnoreAspectRatio);
    // Clicks go to the control, which plays or pauses.
    m_videoWindow->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_player->setVideoOutput(m_videoWindow);

    connect(m_player, &QMediaPlayer::mediaStatusChanged, this,
            [this](QMediaPlayer::MediaStatus status) { handleMediaStatus(status); });
    connect(m_player, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error error) {
        if (!m_videoWindow) return;
        m_videoWindow->hide();
        // One message per movie, however many steps of it fail.
        if (!m_failureReported) report(m_failureText, static_cast<unsigned long>(error));
        m_failureReported = true;
    });
    // The native size is read from the pictures themselves: asking the sink
    // for its size from inside its own report would wait for its lock forever.
    // Pictures may arrive queued from the framework's threads: one of a
    // closed player is dropped.
    const int generation = ++m_generation;
    connect(m_videoWindow->videoSink(), &QVideoSink::videoFrameChanged, this,
            [this, generation](const QVideoFrame& frame) {
                if (frame.isValid() && generation == m_generation && m_videoWindow) handleFrame(frame.size());
            });
    m_state = State::Stopped;
    return true;
}

void MoviePlayer::closeGraph() {
    if (!m_player) return;
    ++m_generation;
    stop();
    // Released later: this may run inside one of the player's own signals.
    m_player->disconnect(this);
    m_videoWindow->videoSink()->disconnect(this);
    m_videoWindow->hide();
    m_player->deleteLater();
    m_audio->deleteLater();
    m_videoWindow->deleteLater();
    m_player = nullptr;
    m_audio = nullptr;
    m_videoWindow = nullptr;
    m_firstFramePending = false;
    m_waitingForFrame = false;
    m_loaded = false;
}

void MoviePlayer::openMovie(const std::filesystem::path& path) {
    if (!m_player || core::fileSize(path) <= 0) return;
    // Every movie gets its own proportions, never those of the one before.
    m_aspect = 0.0;
    m_videoSize = QSize();
    m_loaded = false;
    m_failureReported = false;
    m_player->setSource(QUrl::fromLocalFile(QString::fromStdString(path.string())));
}

void MoviePlayer::run() {
    if (!m_player) return;
    m_failureText = kRunFailed;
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
    if (!m_player) return;
    // Pausing a loaded movie shows its opening picture; before that the
    // framework has nothing to show, so the pause waits for the load.
    m_failureText = kRunFailed;
    m_firstFramePending = true;
    if (m_loaded) handleMediaStatus(QMediaPlayer::LoadedMedia);
}

void MoviePlayer::rewind() {
    if (!m_player) return;
    stop();
    m_player->setPosition(0);
    m_waitingForFrame = true;
    m_player->pause();
    m_state = State::Paused;
}

void MoviePlayer::setFullVolume() {
    if (m_audio) m_audio->setVolume(1.0f);
}

void MoviePlayer::placeVideo() {
    if (!m_videoWindow || m_aspect <= 0.0) return;
    m_videoWindow->setGeometry(placeVideoRect(contentsRect(), m_aspect));
}

void MoviePlayer::handleMediaStatus(int status) {
    switch (status) {
        case QMediaPlayer::LoadedMedia:
            m_loaded = true;
            if (m_firstFramePending) {
                m_firstFramePending = false;
                m_waitingForFrame = true;
                m_player->pause();
                m_state = State::Paused;
            }
            break;
        case QMediaPlayer::EndOfMedia: {
            emit endOfStream();
            const QPointer<QMediaPlayer> player = m_player;
            QTimer::singleShot(kRewindDelayMs, this, [this, player] {
                if (player && player == m_player) rewind();
            });
            break;
        }
        default:
            break;
    }
}

void MoviePlayer::handleVideoSize(QSize size) {
    if (size.height() <= 0 || size.width() <= 0) return;
    m_videoSize = size;
    m_aspect = static_cast<double>(size.width()) / size.height();
    placeVideo();
    m_videoWindow->show();
}

void MoviePlayer::handleFrame(QSize size) {
    if (size != m_videoSize) handleVideoSize(size);
    if (!m_waitingForFrame) return;
    m_waitingForFrame = false;
    emit firstFrameShown();
}

void MoviePlayer::report(const QString& format, unsigned long code) {
    if (!m_showMessage) return;
    const QString message = format.arg(code, 8, 16, QLatin1Char('0'));
    // Shown once control is back in the window's loop, not inside the media framework's signal.
    QMetaObject::invokeMethod(
        this, [show = m_showMessage, message] { show(message); }, Qt::QueuedConnection);
}

void MoviePlayer::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && m_player && m_loaded) {
        if (m_state == State::Running) {
            pause();
        } else {
            run();
        }
    }
    QFrame::mouseReleaseEvent(event);
}

void MoviePlayer::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    placeVideo();
}

}  // namespace ui
