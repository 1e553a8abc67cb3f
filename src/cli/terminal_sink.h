#pragma once
// The job sink of the command-line tool, on standard error: on a terminal a
// progress bar with the status text, redrawn in place; on a pipe or a file
// one line per step (each new status text), so a log holds what happened and
// not every percent. Message boxes become lines; questions are answered "No"
// since nobody is there to answer them.
#include "app/job_sink.h"

#include <mutex>
#include <string>

namespace cli {

class TerminalSink : public core::JobSink {
public:
    void post(core::JobEvent event) override;
    void showMessage(const std::u16string& text) override;
    bool askYesNo(const std::u16string& text) override;

    // The output style is chosen by whether standard error is a terminal.
    TerminalSink();

    // Ends the progress line so that later output starts on a fresh line.
    void finish();

    std::optional<std::filesystem::path> startPage() const;

private:
    enum class Output { Terminal, Lines };

    // Call with m_mutex held.
    void redraw();
    void endOpenLine();
    void setProgress(int percent);
    void setStatus(const std::u16string& text);
    // A line of its own, so that it stays readable after the job.
    void printLine(const std::u16string& text);

    const Output m_output;
    mutable std::mutex m_mutex;
    int m_progress = 0;
    std::u16string m_status;
    bool m_lineOpen = false;
    std::optional<std::filesystem::path> m_startPage;
};

}  // namespace cli
