#include "ui/preview_decoder.h"

#include "imaging/fit_in_box.h"
#include "imaging/picture_loader.h"
#include "ui/picture_frame.h"

#include <memory>

namespace ui {

HeldPicture decodeHeldPicture(const std::filesystem::path& path, QSize box) {
    HeldPicture held;
    held.path = path;
    const auto stored = core::pictureSize(path);
    if (!stored) return held;
    held.storedSize = QSize(stored->width, stored->height);
    // The fit for the picture as stored and for it turned a quarter, both in
    // the stored orientation; the larger one serves every angle.
    const core::PictureSize upright = core::fitInBox(stored->width, stored->height, box.width(), box.height());
    const core::PictureSize turned = core::fitInBox(stored->height, stored->width, box.width(), box.height());
    const bool turnedIsLarger = turned.height > upright.width;
    const int width = turnedIsLarger ? turned.height : upright.width;
    const int height = turnedIsLarger ? turned.width : upright.height;
    held.picture = fittedPicture(path, 0, QSize(width, height), 1.0);
    return held;
}

PreviewDecoder::PreviewDecoder(PreviewDecodeFunction decode, QObject* parent)
    : QObject(parent), m_decode(std::move(decode)), m_worker([this] { work(); }) {}

PreviewDecoder::~PreviewDecoder() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_pending.reset();
    }
    m_wake.notify_one();
    m_worker.join();
}

void PreviewDecoder::request(const std::filesystem::path& path, QSize box) {
    m_busy = true;
    {
        std::lock_guard lock(m_mutex);
        m_pending = Job{++m_newest, path, box};  // replaces a request not yet started
    }
    m_wake.notify_one();
}

void PreviewDecoder::cancel() {
    m_busy = false;
    ++m_newest;  // whatever is under way is now stale
    std::lock_guard lock(m_mutex);
    m_pending.reset();
}

void PreviewDecoder::work() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || m_pending; });
            if (m_stopping) return;
            job = std::move(*m_pending);
            m_pending.reset();
        }
        auto result = std::make_shared<HeldPicture>(m_decode(job.path, job.box));
        // Handed to the GUI thread; the destructor joins this thread first, so
        // `this` is alive here, and an event still queued at destruction is
        // discarded with the object.
        QMetaObject::invokeMethod(
            this, [this, id = job.id, result] { deliver(id, *result); }, Qt::QueuedConnection);
    }
}

void PreviewDecoder::deliver(quint64 id, const HeldPicture& picture) {
    if (id != m_newest) return;  // a newer request or a cancel came meanwhile
    m_busy = false;
    emit decoded(picture);
}

}  // namespace ui
