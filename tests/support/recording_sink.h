#pragma once
// A job sink that records every event a job posts and every question it
// asks, for checking what it reported and in which order. Safe to call from
// the job's thread.
#include "app/job_sink.h"
#include "app/result.h"

#include <algorithm>
#include <functional>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

namespace testing_support {

class RecordingSink : public core::JobSink {
public:
    void post(core::JobEvent event) override {
        namespace job = core::job;
        int progress = -1;
        {
            std::lock_guard lock(m_mutex);
            std::visit(
                core::Overloaded{
                    [&](const job::Progress& e) {
                        note("progress");
                        progressValues.push_back(e.percent);
                        progress = e.percent;
                    },
                    [&](const job::Status& e) {
                        note("status");
                        statusTexts.push_back(e.text);
                    },
                    // Shown on the status line, as the window does.
                    [&](const job::Problem& e) {
                        note("problem");
                        problems.push_back(e.text);
                        statusTexts.push_back(e.text);
                    },
                    [&](const job::ConverterNotice& e) {
                        note("converterNotice");
                        notices.push_back(e.text);
                    },
                    [&](const job::ConversionDone&) { note("conversionDone"); },
                    [&](const job::LeftOut& e) {
                        note("leftOut");
                        leftOutLists.push_back(e.files);
                    },
                    [&](const job::ItemsReused& e) {
                        note("itemsReused");
                        reuseCounts.push_back({e.reused, e.items});
                    },
                    [&](const job::BuildDone& e) {
                        note("buildDone");
                        buildDoneStartPages.push_back(e.startPage);
                    },
                    [&](const job::GalleryAddress& e) {
                        note("galleryAddress");
                        galleryAddresses.push_back(e.address);
                    },
                    [&](const job::UploadDone&) {
                        note("uploadDone");
                        ++doneCount;
                    },
                    [&](const job::UploadFailed& e) {
                        note("uploadFailed");
                        failures.push_back(e.code);
                    },
                    [&](const job::Sending& e) {
                        note("sending");
                        sendings.push_back({e.sendBytes, e.totalBytes});
                    },
                    [&](const job::TransferStatus& e) {
                        note("transferStatus");
                        transferStatuses.push_back(e.text);
                    },
                },
                event);
        }
        if (progress >= 0 && onProgress) onProgress(progress);
    }
    void showMessage(const std::u16string& text) override {
        std::lock_guard lock(m_mutex);
        note("showMessage");
        messages.push_back(text);
    }
    bool askYesNo(const std::u16string& text) override {
        std::lock_guard lock(m_mutex);
        note("askYesNo");
        questions.push_back(text);
        return answerYes;
    }

    int count(const std::string& call) const {
        std::lock_guard lock(m_mutex);
        return static_cast<int>(std::count(calls.begin(), calls.end(), call));
    }
    // uploadDone and uploadFailed together.
    int outcomes() const { return count("uploadDone") + count("uploadFailed"); }
    // A conversion ended with its own event, once, as the last one, and never as a build's end.
    bool endedWithConversionDone() const {
        return !calls.empty() && calls.back() == "conversionDone" && count("conversionDone") == 1 &&
               count("buildDone") == 0;
    }
    // The last position any report set, like the window's progress bar.
    int progressPosition() const {
        std::lock_guard lock(m_mutex);
        return progressValues.empty() ? 0 : progressValues.back();
    }

    struct Reuse {
        int reused = 0;
        int items = 0;
    };

    std::vector<std::string> calls;  // event and question names, in order
    std::vector<int> progressValues;
    std::vector<std::u16string> statusTexts;
    std::vector<std::u16string> problems;
    std::vector<std::u16string> notices;
    std::vector<std::vector<core::job::LeftOutFile>> leftOutLists;
    std::vector<Reuse> reuseCounts;
    std::vector<std::optional<std::filesystem::path>> buildDoneStartPages;
    std::vector<std::u16string> galleryAddresses;
    int doneCount = 0;
    std::vector<int> failures;
    std::vector<std::u16string> transferStatuses;
    std::vector<std::pair<uint64_t, uint64_t>> sendings;  // bytes sent, of the package's
    std::vector<std::u16string> messages;
    std::vector<std::u16string> questions;

    bool answerYes = false;
    // Run on the job's thread after each progress report (for example to ask for a stop).
    std::function<void(int)> onProgress;

private:
    void note(const char* call) { calls.push_back(call); }  // with m_mutex held
    mutable std::mutex m_mutex;
};

// How an operation ended, for comparing in tests.
enum class Outcome { Done, Stopped, Failed };
template <typename T>
Outcome outcomeOf(const core::Result<T>& result) {
    if (result) return Outcome::Done;
    return result.error().isStop() ? Outcome::Stopped : Outcome::Failed;
}
// The error's message; empty for a success.
template <typename T>
std::string messageOf(const core::Result<T>& result) {
    return result ? std::string() : result.error().message();
}

}  // namespace testing_support
