/*
 * Clones each frame the reading thread pushes into a queue of at most eight, which a thread
 * started on the first push or finish drains through the stage, ending with one null call. One
 * mutex and condition variable carry every change: room, new frames, end of input, abandonment and
 * completion. A stage failure empties the queue and marks done, so later pushes return it.
 */
#include "convert/encode_worker.h"

namespace core {

EncodeWorker::EncodeWorker(Stage stage) : m_stage(std::move(stage)) {}

EncodeWorker::~EncodeWorker() {
    // No thread means nothing was pushed, or finish already joined it.
    if (!m_thread.joinable()) return;
    {
        std::lock_guard lock(m_mutex);
        m_abandon = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void EncodeWorker::run() {
    for (;;) {
        ffmpeg::FramePtr frame;
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return m_abandon || m_endOfInput || !m_pending.empty(); });
            // Abandoning skips both the remaining frames and the final null call.
            if (m_abandon) return;
            if (m_pending.empty()) break;  // the end of input, every frame done
            frame = std::move(m_pending.front());
            m_pending.pop_front();
        }
        // Wakes a push waiting for room in a full queue.
        m_changed.notify_all();
        if (Result<void> step = m_stage(frame.get()); !step) {
            std::lock_guard lock(m_mutex);
            m_failure = std::move(step);
            m_pending.clear();
            m_done = true;
            m_changed.notify_all();
            return;
        }
    }
    Result<void> last = m_stage(nullptr);
    std::lock_guard lock(m_mutex);
    m_failure = std::move(last);
    m_done = true;
    m_changed.notify_all();
}

Result<void> EncodeWorker::push(const AVFrame* frame) {
    ffmpeg::FramePtr copy(av_frame_clone(frame));
    if (!copy) return Error::fromErrno(ENOMEM, {});
    if (!m_thread.joinable()) m_thread = std::thread([this] { run(); });
    std::unique_lock lock(m_mutex);
    // With eight frames queued, this waits until the worker pops one or ends.
    m_changed.wait(lock, [this] { return m_done || m_pending.size() < kMaxPending; });
    if (m_done) return m_failure;
    m_pending.push_back(std::move(copy));
    lock.unlock();
    m_changed.notify_all();
    return succeeded();
}

Result<void> EncodeWorker::finish() {
    if (!m_thread.joinable()) m_thread = std::thread([this] { run(); });
    {
        std::unique_lock lock(m_mutex);
        m_endOfInput = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_done; });
    }
    m_thread.join();
    std::lock_guard lock(m_mutex);
    return m_failure;
}

}  // namespace core
