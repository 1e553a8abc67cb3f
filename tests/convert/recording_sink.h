/*
 * Keeps, in order, the name of each call a job makes on its sink, except the queries statusText
 * and progressPosition, which answer empty text and 0 without being recorded. Progress percentages
 * and shown message texts are kept as well. askYesNo is recorded and always answers false. When
 * stopAtFirstProgress points at a flag, every buildProgress, the first one included, stores true
 * in it.
 */
#pragma once
// A job sink that records every call, optionally asking the job to stop at
// the first progress report.
#include "app/job_control.h"
#include "app/job_sink.h"

#include <algorithm>
#include <string>
#include <vector>

namespace convert_tests {

class RecordingSink : public core::JobSink {
public:
    std::vector<int> progress;
    std::vector<std::u16string> messages;
    std::vector<std::string> calls;  // names of the calls, in order
    // Not owned; while it is null, progress reports touch no flag.
    core::StopFlag* stopAtFirstProgress = nullptr;

    void buildProgress(int percent) override {
        calls.push_back("buildProgress");
        progress.push_back(percent);
        // This runs on every report, not only the first, so later reports store true again.
        if (stopAtFirstProgress) stopAtFirstProgress->store(true);
    }
    void buildDone(const std::optional<std::filesystem::path>&) override { calls.push_back("buildDone"); }
    void conversionDone() override { calls.push_back("conversionDone"); }
    void uploadDone() override { calls.push_back("uploadDone"); }
    void uploadFailed(int) override { calls.push_back("uploadFailed"); }
    void transferEnd() override { calls.push_back("transferEnd"); }
    void transferStatus(const std::u16string&) override { calls.push_back("transferStatus"); }
    void transferProgress(int) override { calls.push_back("transferProgress"); }
    void setStatusText(const std::u16string&) override { calls.push_back("setStatusText"); }
    std::u16string statusText() override { return {}; }
    void setProgressPosition(int) override { calls.push_back("setProgressPosition"); }
    int progressPosition() override { return 0; }
    void showMessage(const std::u16string& text) override {
        calls.push_back("showMessage");
        messages.push_back(text);
    }
    bool askYesNo(const std::u16string&) override {
        calls.push_back("askYesNo");
        return false;
    }

    // The conversion ended with its own message, once, as the last call.
    bool endedWithConversionDone() const {
        // An empty call list gives false, and so does a buildDone anywhere in the list.
        return !calls.empty() && calls.back() == "conversionDone" &&
               std::count(calls.begin(), calls.end(), "conversionDone") == 1 &&
               std::count(calls.begin(), calls.end(), "buildDone") == 0;
    }
};

}  // namespace convert_tests
