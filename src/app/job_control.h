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
};

}  // namespace core
