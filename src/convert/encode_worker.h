#pragma once
// Runs one output stream's encoding on a thread of its own, so that the
// encoders of a pass work side by side with each other and with the decoding
// on the reading thread. The reading thread hands decoded frames over in
// order; the worker passes them to its stage one by one, then the end of
// input (a null frame).
#include "ffmpeg/ffmpeg_handles.h"
#include "convert/conversion_failure.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace core {

class EncodeWorker {
public:
    // What the worker does with each frame, and with null at the end of
    // input; runs on the worker's thread.
    using Stage = std::function<Result<void>(AVFrame* frame)>;

    explicit EncodeWorker(Stage stage);
    // Abandons the work in hand (on a stop or a failure elsewhere) and waits for the thread.
    ~EncodeWorker();
    EncodeWorker(const EncodeWorker&) = delete;
    EncodeWorker& operator=(const EncodeWorker&) = delete;

    // Hands a reference to `frame` over, waiting while the queue is full.
    // Returns the failure the worker has met, if any (the frame is then not taken).
    Result<void> push(const AVFrame* frame);
    // End of input: waits until every frame and the end have passed the stage.
    Result<void> finish();

private:
    void run();

    // Frames waiting; bounds the memory held and how far the reading runs ahead.
    static constexpr size_t kMaxPending = 8;

    Stage m_stage;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<ffmpeg::FramePtr> m_pending;  // guarded by m_mutex
    Result<void> m_failure;  // how the stage ended; guarded by m_mutex
    bool m_endOfInput = false;               // guarded by m_mutex
    bool m_abandon = false;                  // guarded by m_mutex
    bool m_done = false;                     // guarded by m_mutex
    std::thread m_thread;
};

}  // namespace core
