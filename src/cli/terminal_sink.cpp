#include "cli/terminal_sink.h"

#include "app/text.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iostream>

namespace cli {

namespace {

constexpr int kBarWidth = 30;

}  // namespace

TerminalSink::TerminalSink() : m_output(::isatty(STDERR_FILENO) == 1 ? Output::Terminal : Output::Lines) {}

void TerminalSink::endOpenLine() {
    if (m_lineOpen) std::cerr << '\n';
    m_lineOpen = false;
}

void TerminalSink::redraw() {
    if (m_output == Output::Lines) return;
    const int shown = std::clamp(m_progress, 0, 100);
    const int filled = shown * kBarWidth / 100;
    std::string line(1, '[');
    line.append(static_cast<size_t>(filled), '#');
    line.append(static_cast<size_t>(kBarWidth - filled), '.');
    line.append("] ");
    char percent[8];
    std::snprintf(percent, sizeof percent, "%3d%%", shown);
    line += percent;
    if (!m_status.empty()) line += "  " + core::utf16ToUtf8(m_status);
    std::cerr << "\r\033[K" << line << std::flush;
    m_lineOpen = true;
}

void TerminalSink::finish() {
    std::lock_guard lock(m_mutex);
    endOpenLine();
}

void TerminalSink::buildProgress(int percent) { setProgressPosition(percent); }

void TerminalSink::buildDone(const std::optional<std::filesystem::path>& startPage) {
    std::lock_guard lock(m_mutex);
    m_startPage = startPage;
}

void TerminalSink::conversionDone() {}

// The publishing job's caller reads the outcome from the job itself.
void TerminalSink::uploadDone() {}

void TerminalSink::uploadFailed(int) {}

void TerminalSink::transferEnd() {}

void TerminalSink::transferStatus(const std::u16string&) {}

void TerminalSink::transferProgress(int percent) { setProgressPosition(percent); }

void TerminalSink::setStatusText(const std::u16string& text) {
    std::lock_guard lock(m_mutex);
    if (m_status == text) return;
    m_status = text;
    if (m_output == Output::Lines && !text.empty()) std::cerr << core::utf16ToUtf8(text) << '\n';
    redraw();
}

std::u16string TerminalSink::statusText() {
    std::lock_guard lock(m_mutex);
    return m_status;
}

void TerminalSink::setProgressPosition(int percent) {
    std::lock_guard lock(m_mutex);
    if (m_progress == percent) return;
    m_progress = percent;
    redraw();
}

int TerminalSink::progressPosition() {
    std::lock_guard lock(m_mutex);
    return m_progress;
}

void TerminalSink::showMessage(const std::u16string& text) {
    std::lock_guard lock(m_mutex);
    endOpenLine();
    std::cerr << core::utf16ToUtf8(text) << '\n';
}

bool TerminalSink::askYesNo(const std::u16string& text) {
    std::lock_guard lock(m_mutex);
    endOpenLine();
    std::cerr << core::utf16ToUtf8(text) << " [answered: No]\n";
    return false;
}

std::optional<std::filesystem::path> TerminalSink::startPage() const {
    std::lock_guard lock(m_mutex);
    return m_startPage;
}

}  // namespace cli
