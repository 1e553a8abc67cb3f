/*
 * Moves one audio output's encoding onto a worker thread through a bounded queue. push clones each
 * decoded block into m_pending; run, on the worker, feeds blocks to the AudioOutput and parks the
 * finished packets in m_ready, and the caller's thread writes those on its next push or in finish.
 * One mutex guards all shared state, and one condition variable signals every change in either
 * direction. The first failure is kept and returned by later calls, after which the worker only
 * drains the queue. The thread starts on the first push or finish.
 */
#include "convert/audio_encode_worker.h"

namespace core {

AudioEncodeWorker::AudioEncodeWorker(std::unique_ptr<AudioOutput> output) : m_output(std::move(output)) {}

AudioEncodeWorker::~AudioEncodeWorker() {
    // No thread was ever started, so there is nothing to stop.
    if (!m_thread.joinable()) return;
    {
        std::lock_guard lock(m_mutex);
        m_abandon = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void AudioEncodeWorker::startIfNeeded() {
    if (!m_thread.joinable()) m_thread = std::thread([this] { run(); });
}

void AudioEncodeWorker::run() {
    // Runs on the worker: the packet's data is moved into a new packet, since the output reuses
    // its own packet after each write; without memory the packet is lost.
    const PacketWriter collect = [this](AVPacket* packet) {
        ffmpeg::PacketPtr finished(av_packet_alloc());
        if (!finished) return;
        av_packet_move_ref(finished.get(), packet);
        std::lock_guard lock(m_mutex);
        m_ready.push_back(std::move(finished));
    };
    for (;;) {
        ffmpeg::FramePtr block;
        bool failed = false;
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return m_abandon || m_endOfInput || !m_pending.empty(); });
            // Abandoning wins over queued blocks, so the destructor does not wait for them to be
            // encoded.
            if (m_abandon) return;
            if (m_pending.empty()) break;  // end of input, all blocks done
            block = std::move(m_pending.front());
            m_pending.pop_front();
            failed = m_failure.has_value();
        }
        // Wakes a push waiting for room in a full queue.
        m_changed.notify_all();
        if (failed) continue;  // drain the queue without more work
        if (StepResult failure = m_output->push(block.get(), collect)) {
            std::lock_guard lock(m_mutex);
            m_failure = std::move(failure);
        }
    }
    bool failed = false;
    {
        std::lock_guard lock(m_mutex);
        failed = m_failure.has_value();
    }
    // After a failure the encoder is not flushed.
    if (!failed) m_output->flush(collect);
    {
        std::lock_guard lock(m_mutex);
        m_done = true;
    }
    m_changed.notify_all();
}

void AudioEncodeWorker::writeReady(const PacketWriter& write) {
    std::deque<ffmpeg::PacketPtr> ready;
    {
        std::lock_guard lock(m_mutex);
        ready.swap(m_ready);
    }
    // Written outside the lock, so the worker keeps collecting packets while the caller writes.
    for (ffmpeg::PacketPtr& packet : ready) write(packet.get());
}

StepResult AudioEncodeWorker::push(const AVFrame* decoded, const PacketWriter& write) {
    {
        std::lock_guard lock(m_mutex);
        // A failure met earlier ends every later push at once.
        if (m_failure) return m_failure;
    }
    writeReady(write);
    ffmpeg::FramePtr block(av_frame_clone(decoded));
    if (!block) return kStepDone;  // like any audio block without memory: dropped
    startIfNeeded();
    {
        std::unique_lock lock(m_mutex);
        // Blocks the caller while 16 blocks wait, so a slow encoder holds the conversion back
        // instead of gathering memory.
        m_changed.wait(lock, [this] { return m_pending.size() < kMaxPending; });
        m_pending.push_back(std::move(block));
    }
    m_changed.notify_all();
    return kStepDone;
}

StepResult AudioEncodeWorker::finish(const PacketWriter& write) {
    startIfNeeded();
    {
        std::unique_lock lock(m_mutex);
        m_endOfInput = true;
        m_changed.notify_all();
        // m_done is set only after the final flush, so every packet is in m_ready when this wait
        // ends.
        m_changed.wait(lock, [this] { return m_done; });
    }
    m_thread.join();
    writeReady(write);
    std::lock_guard lock(m_mutex);
    return m_failure;
}

}  // namespace core
