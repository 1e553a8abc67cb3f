#pragma once
// A job sink that records every call a job makes, for checking what it
// reported and in which order. Safe to call from the job's thread.
#include "app/job_sink.h"

#include <algorithm>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace testing_support {

class RecordingSink : public core::JobSink {
public:
    void buildProgress(int percent) override {
        record("buildProgress", [&] {
            buildProgressValues.push_back(percent);
            m_position = percent;
        });
        if (onBuildProgress) onBuildProgress(percent);
    }
    void buildDone(const std::optional<std::filesystem::path>& startPage) override {
        record("buildDone", [&] { buildDoneStartPages.push_back(startPage); });
    }
    void filesNotRead(const std::vector<std::filesystem::path>& files) override {
        record("filesNotRead", [&] { filesNotReadLists.push_back(files); });
    }
    void conversionDone() override { record("conversionDone", [] {}); }
    void galleryAddress(const std::u16string& address) override {
        record("galleryAddress", [&] { galleryAddresses.push_back(address); });
    }
    void uploadDone() override { record("uploadDone", [&] { ++doneCount; }); }
    void uploadFailed(int code) override { record("uploadFailed", [&] { failures.push_back(code); }); }
    void transferEnd() override { record("transferEnd", [&] { ++transferEnds; }); }
    void transferStatus(const std::u16string& text) override {
        record("transferStatus", [&] { transferStatuses.push_back(text); });
    }
    void transferProgress(int percent) override {
        record("transferProgress", [&] {
            transferProgressValues.push_back(percent);
            m_position = percent;
        });
        if (onTransferProgress) onTransferProgress(percent);
    }
    void setStatusText(const std::u16string& text) override {
        record("setStatusText", [&] { statusTexts.push_back(text); });
    }
    std::u16string statusText() override {
        std::lock_guard lock(m_mutex);
        return statusTexts.empty() ? u"" : statusTexts.back();
    }
    void setProgressPosition(int percent) override {
        record("setProgressPosition", [&] {
            progressPositions.push_back(percent);
            m_position = percent;
        });
    }
    // Like the window's progress bar: the last position any report set.
    int progressPosition() override {
        std::lock_guard lock(m_mutex);
        return m_position;
    }
    void showMessage(const std::u16string& text) override { record("showMessage", [&] { messages.push_back(text); }); }
    // Shown on the status line, as the window does.
    void reportProblem(const std::u16string& text) override {
        record("reportProblem", [&] {
            problems.push_back(text);
            statusTexts.push_back(text);
        });
    }
    bool askYesNo(const std::u16string& text) override {
        record("askYesNo", [&] { questions.push_back(text); });
        return answerYes;
    }

    int count(const std::string& call) const {
        std::lock_guard lock(m_mutex);
        return static_cast<int>(std::count(calls.begin(), calls.end(), call));
    }
    // uploadDone and uploadFailed together.
    int outcomes() const { return count("uploadDone") + count("uploadFailed"); }
    // A conversion ended with its own message, once, as the last call, and never as a build's end.
    bool endedWithConversionDone() const {
        return !calls.empty() && calls.back() == "conversionDone" && count("conversionDone") == 1 &&
               count("buildDone") == 0;
    }

    std::vector<std::string> calls;  // call names, in order
    std::vector<int> buildProgressValues;
    std::vector<std::optional<std::filesystem::path>> buildDoneStartPages;
    std::vector<std::vector<std::filesystem::path>> filesNotReadLists;
    int doneCount = 0;
    std::vector<std::u16string> galleryAddresses;
    std::vector<int> failures;
    int transferEnds = 0;
    std::vector<std::u16string> transferStatuses;
    std::vector<int> transferProgressValues;
    std::vector<std::u16string> statusTexts;
    std::vector<int> progressPositions;
    std::vector<std::u16string> messages;
    std::vector<std::u16string> problems;
    std::vector<std::u16string> questions;

    bool answerYes = false;
    // Run on the job's thread after each report (for example to ask for a stop).
    std::function<void(int)> onBuildProgress;
    std::function<void(int)> onTransferProgress;

private:
    template <typename Change>
    void record(const char* call, Change&& change) {
        std::lock_guard lock(m_mutex);
        calls.push_back(call);
        change();
    }
    mutable std::mutex m_mutex;
    int m_position = 0;
};

}  // namespace testing_support
