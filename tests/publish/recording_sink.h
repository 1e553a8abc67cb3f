/*
 * Implements every JobSink callback by storing what a job reported in public counters and lists,
 * which a test reads afterwards. Callbacks that only drive a display (build progress, progress
 * position) are ignored, and askYesNo always answers no. Each recorded change runs under one mutex
 * because the job reports from its own thread, while the public fields are read without it.
 */
#pragma once
// A job sink that records every call, for checking what a job reported.
#include "app/job_control.h"
#include "app/job_sink.h"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace publish_test {

class RecordingSink : public core::JobSink {
public:
    void buildProgress(int) override {}
    void buildDone(const std::optional<std::filesystem::path>&) override {}
    void conversionDone() override {}
    void uploadDone() override { record([&] { ++doneCount; }); }
    void uploadFailed(int code) override { record([&] { failures.push_back(code); }); }
    void transferEnd() override { record([&] { ++transferEnds; }); }
    void transferStatus(const std::u16string& text) override { record([&] { statuses.push_back(text); }); }
    void transferProgress(int percent) override {
        // The value is stored under the lock first, and onProgress runs after the lock is
        // released, so the callback may call back into the sink without blocking on the same
        // mutex.
        record([&] { progress.push_back(percent); });
        if (onProgress) onProgress(percent);
    }
    void setStatusText(const std::u16string& text) override { record([&] { statusLines.push_back(text); }); }
    // Returns the most recent status line, or an empty string when none was set; it reads without
    // taking the lock.
    std::u16string statusText() override { return statusLines.empty() ? u"" : statusLines.back(); }
    void setProgressPosition(int) override {}
    int progressPosition() override { return 0; }
    void showMessage(const std::u16string& text) override { record([&] { messages.push_back(text); }); }
    bool askYesNo(const std::u16string&) override { return false; }

    // Outcome reports: uploadDone and uploadFailed together.
    int outcomes() const { return doneCount + static_cast<int>(failures.size()); }

    int doneCount = 0;
    std::vector<int> failures;
    int transferEnds = 0;
    std::vector<std::u16string> statuses;
    std::vector<int> progress;
    std::vector<std::u16string> statusLines;
    std::vector<std::u16string> messages;
    std::function<void(int)> onProgress;  // runs on the job's thread after each progress report

private:
    // Runs one change to the recorded fields while holding the mutex, so reports from different
    // threads never interleave inside a push_back or increment.
    template <typename F>
    void record(F&& change) {
        std::lock_guard lock(m_mutex);
        change();
    }
    std::mutex m_mutex;
};

}  // namespace publish_test
