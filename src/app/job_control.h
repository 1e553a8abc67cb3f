#pragma once
// Flags shared between the window (or tool) and its one running job.
// A job polls them between steps; the same flag also cancels libcurl
// transfers, FFmpeg reads and libvips work in progress.
#include <atomic>

namespace core {

using StopFlag = std::atomic<bool>;

struct JobControl {
    // True while nothing runs or once a stop was asked; false while a job runs.
    StopFlag stopRequested{true};
    // Read by the publishing job; set when a stop is asked and after every upload.
    StopFlag uploadStopRequested{false};

    // A job is about to start: no stop is asked any more. Call on the
    // starting thread before the job's thread starts.
    void begin() {
        stopRequested = false;
        uploadStopRequested = false;
    }
    // Asks the running job to stop; safe from any thread and from a signal handler.
    void requestStop() {
        stopRequested = true;
        uploadStopRequested = true;
    }
    // The job has ended: idle again.
    void end() { stopRequested = true; }
};

}  // namespace core
