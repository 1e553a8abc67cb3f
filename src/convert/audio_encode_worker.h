#pragma once
// Runs one audio output stream's conversion and encoding on a thread of its
// own, so that MP3 encoding overlaps the video work of the conversion's
// thread. The conversion's thread hands over decoded blocks and writes the
// finished packets itself, so the output file is only touched by that thread
// and the packets of each stream keep their order.
#include "convert/audio_output.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace core {

class AudioEncodeWorker {
public:
    // `output` must have its encoder opened before the first push.
    explicit AudioEncodeWorker(std::unique_ptr<AudioOutput> output);
    // Abandons the work in hand (on a stop or a failure elsewhere) and waits for the thread.
    ~AudioEncodeWorker();
    AudioEncodeWorker(const AudioEncodeWorker&) = delete;
    AudioEncodeWorker& operator=(const AudioEncodeWorker&) = delete;

    // Hands a decoded block over and writes the packets finished so far.
    // Returns the failure the worker has met, if any.
    StepResult push(const AVFrame* decoded, const PacketWriter& write);

    // End of input: waits until everything is encoded and flushed, then
    // writes the remaining packets.
    StepResult finish(const PacketWriter& write);

private:
    void run();
    void startIfNeeded();
    void writeReady(const PacketWriter& write);

    static constexpr size_t kMaxPending = 16;  // decoded blocks waiting; bounds memory and lag

    std::unique_ptr<AudioOutput> m_output;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<ffmpeg::FramePtr> m_pending;  // guarded by m_mutex
    std::deque<ffmpeg::PacketPtr> m_ready;   // guarded by m_mutex
    StepResult m_failure;                    // guarded by m_mutex
    bool m_endOfInput = false;               // guarded by m_mutex
    bool m_abandon = false;                  // guarded by m_mutex
    bool m_done = false;                     // guarded by m_mutex
    std::thread m_thread;
};

}  // namespace core
