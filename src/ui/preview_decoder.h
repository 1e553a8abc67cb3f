#pragma once
// Decodes preview pictures on a worker thread, so that the window keeps
// answering input while a large photo is decoded.
//
// The newest request wins: a request that has not started yet is replaced by
// a newer one, and the result of any request but the newest is dropped. The
// object lives on the GUI thread; request(), cancel() and busy() are called
// there and decoded() is emitted there. The destructor waits for a decode in
// progress to end.
#include <QImage>
#include <QObject>
#include <QSize>

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace ui {

// A picture decoded for the preview and not yet turned. It is decoded large
// enough that, turned by any quarter turn, it only ever needs scaling down to
// fit the box, so a rotation needs no second decode.
struct HeldPicture {
    std::filesystem::path path;
    QImage picture;   // unturned; null when the file could not be decoded
    QSize storedSize; // the file's own width and height
};

// The decode the worker runs: the picture at `path` for a box of `box` pixels.
using PreviewDecodeFunction = std::function<HeldPicture(const std::filesystem::path& path, QSize box)>;

// The real decode, through the imaging core (only regular files are read).
HeldPicture decodeHeldPicture(const std::filesystem::path& path, QSize box);

class PreviewDecoder : public QObject {
    Q_OBJECT
public:
    explicit PreviewDecoder(PreviewDecodeFunction decode = decodeHeldPicture, QObject* parent = nullptr);
    ~PreviewDecoder() override;

    // Asks for `path` decoded for a box of `box` pixels (device pixels).
    void request(const std::filesystem::path& path, QSize box);
    // Drops the newest request too: nothing is delivered until the next one.
    void cancel();
    // Whether the newest request's result is still to come.
    bool busy() const { return m_busy; }

signals:
    // The newest request's result.
    void decoded(const ui::HeldPicture& picture);

private:
    struct Job {
        quint64 id = 0;
        std::filesystem::path path;
        QSize box;
    };

    void work();
    void deliver(quint64 id, const HeldPicture& picture);

    const PreviewDecodeFunction m_decode;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::optional<Job> m_pending;  // guarded by m_mutex
    bool m_stopping = false;       // guarded by m_mutex
    quint64 m_newest = 0;          // GUI thread only
    bool m_busy = false;           // GUI thread only
    std::thread m_worker;
};

}  // namespace ui
