#pragma once
// The job sink of the command-line tool: a progress bar with the status text
// on standard error, message boxes as lines, questions answered "No" since
// nobody is there to answer them.
#include "app/job_sink.h"

#include <mutex>
#include <string>

namespace cli {

class TerminalSink : public core::JobSink {
public:
    void buildProgress(int percent) override;
    void buildDone(const std::optional<std::filesystem::path>& startPage) override;
    void conversionDone() override;
    void uploadDone() override;
    void uploadFailed(int code) override;
    void transferEnd() override;
    void transferStatus(const std::u16string& text) override;
    void transferProgress(int percent) override;
    void setStatusText(const std::u16string& text) override;
    std::u16string statusText() override;
    void setProgressPosition(int percent) override;
    int progressPosition() override;
    void showMessage(const std::u16string& text) override;
    // Printed as a line of its own, so that it stays readable after the build.
    void reportProblem(const std::u16string& text) override;
    bool askYesNo(const std::u16string& text) override;

    // Ends the progress line so that later output starts on a fresh line.
    void finish();

    std::optional<std::filesystem::path> startPage() const;

private:
    void redraw();  // call with m_mutex held

    mutable std::mutex m_mutex;
    int m_progress = 0;
    std::u16string m_status;
    bool m_lineOpen = false;
    std::optional<std::filesystem::path> m_startPage;
};

}  // namespace cli
