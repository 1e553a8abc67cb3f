/*
 * Shows job events on standard error: the constructor picks a progress line redrawn in place when
 * standard error is a terminal, or plain lines otherwise. post turns each event into a bar update,
 * a status change or a line of its own. Every public entry point takes m_mutex, so output from
 * post and from the other calls never interleaves mid-line. m_lineOpen records that the cursor
 * sits at the end of the bar, so any full line, and finish, first ends it. A start page handed
 * over by a finished build is kept for startPage to return.
 */
#include "cli/terminal_sink.h"

#include "app/text.h"
#include "publish/publisher.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <variant>

namespace cli {

namespace {

// Number of cells in the bar: at 50 percent, 50 * 30 / 100 gives 15 filled cells and 15 dots.
constexpr int kBarWidth = 30;

}  // namespace

// isatty returns 1 only for a terminal; a pipe, a file or an error gives line output.
TerminalSink::TerminalSink() : m_output(::isatty(STDERR_FILENO) == 1 ? Output::Terminal : Output::Lines) {}

void TerminalSink::endOpenLine() {
    // Only a drawn bar leaves the cursor mid-line; the flag is cleared either way, so two full
    // lines in a row get no empty line between them.
    if (m_lineOpen) std::cerr << '\n';
    m_lineOpen = false;
}

void TerminalSink::redraw() {
    if (m_output == Output::Lines) return;
    // Values outside 0 to 100 are drawn at the nearest end, so the cell counts below never go
    // negative or past kBarWidth.
    const int shown = std::clamp(m_progress, 0, 100);
    // Integer division rounds down: 99 percent gives 99 * 30 / 100 = 29 cells, so the bar is full
    // only at 100.
    const int filled = shown * kBarWidth / 100;
    std::string line(1, '[');
    line.append(static_cast<size_t>(filled), '#');
    line.append(static_cast<size_t>(kBarWidth - filled), '.');
    line.append("] ");
    char percent[8];
    // Right-aligned in three places, as "  7%"; eight bytes hold "100%" and the terminating zero.
    std::snprintf(percent, sizeof percent, "%3d%%", shown);
    line += percent;
    if (!m_status.empty()) line += "  " + core::utf16ToUtf8(m_status);
    // Carriage return and erase-to-end-of-line, so a shorter line leaves nothing of a longer one
    // behind; no newline follows, so the next redraw overwrites it.
    std::cerr << "\r\033[K" << line << std::flush;
    m_lineOpen = true;
}

void TerminalSink::finish() {
    std::lock_guard lock(m_mutex);
    endOpenLine();
}

void TerminalSink::post(core::JobEvent event) {
    namespace job = core::job;
    std::lock_guard lock(m_mutex);
    // Events whose handler has an empty body are dropped here.
    std::visit(core::Overloaded{
                   [this](const job::Progress& progress) { setProgress(progress.percent); },
                   [this](const job::Status& status) { setStatus(status.text); },
                   [this](const job::Problem& problem) {
                       printLine(problem.text);
                       m_status = problem.text;  // printed already; the next status line replaces it
                   },
                   [this](const job::ConverterNotice& notice) { printLine(notice.text); },
                   [](const job::ConversionDone&) {},
                   // The build's caller prints its summary from the build itself.
                   [](const job::LeftOut&) {},
                   [](const job::ItemsReused&) {},
                   [this](job::BuildDone& done) { m_startPage = std::move(done.startPage); },
                   // The publishing job's caller reads the outcome from the job itself.
                   [](const job::GalleryAddress&) {},
                   [](const job::UploadDone&) {},
                   [](const job::UploadFailed&) {},
                   // Beside the bar on a terminal, a line of its own on a pipe.
                   [this](const job::Sending& sending) {
                       // On line output each changed text becomes a line, so a repeated identical
                       // byte count prints nothing new.
                       setStatus(core::sendingText(sending.sendBytes, sending.totalBytes));
                   },
                   // Each stage of a request would be a line of its own in a log: the bar tells enough.
                   [](const job::TransferStatus&) {},
               },
               event);
}

void TerminalSink::setStatus(const std::u16string& text) {
    // An unchanged text neither redraws nor prints, which keeps line output to one line per step.
    if (m_status == text) return;
    m_status = text;
    // On line output the text itself is printed here, and redraw then returns at once.
    if (m_output == Output::Lines && !text.empty()) std::cerr << core::utf16ToUtf8(text) << '\n';
    redraw();
}

void TerminalSink::setProgress(int percent) {
    // An unchanged percent does not redraw the bar.
    if (m_progress == percent) return;
    m_progress = percent;
    redraw();
}

void TerminalSink::printLine(const std::u16string& text) {
    endOpenLine();
    std::cerr << core::utf16ToUtf8(text) << '\n';
}

void TerminalSink::showMessage(const std::u16string& text) {
    std::lock_guard lock(m_mutex);
    printLine(text);
}

bool TerminalSink::askYesNo(const std::u16string& text) {
    std::lock_guard lock(m_mutex);
    endOpenLine();
    // No input is read: the question and its fixed answer are written so the output shows what was
    // decided, and false is returned.
    std::cerr << core::utf16ToUtf8(text) << " [answered: No]\n";
    return false;
}

std::optional<std::filesystem::path> TerminalSink::startPage() const {
    std::lock_guard lock(m_mutex);
    // Copied under the same lock that post holds when a build-done event sets it.
    return m_startPage;
}

}  // namespace cli
