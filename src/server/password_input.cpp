/*
 * Reads a new password either as one line from standard input that is not a terminal, or twice
 * from the terminal with echo off, returning it only when both entries match. Prompts go to
 * standard error. Typed copies that are not returned are zeroed with libsodium before they are
 * dropped.
 */
#include "server/password_input.h"

#include <sodium.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

namespace server {

namespace {

// Turns terminal echo off for its lifetime.
class NoEcho {
public:
    NoEcho() {
        // When standard input is not a terminal or its settings cannot be read, nothing is changed
        // and the destructor restores nothing.
        m_active = ::tcgetattr(STDIN_FILENO, &m_saved) == 0;
        if (!m_active) return;
        termios quiet = m_saved;
        quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
        // ECHONL still echoes the newline, so the next prompt or output begins on its own line.
        quiet.c_lflag |= ECHONL;
        m_active = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
    }
    ~NoEcho() {
        if (m_active) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &m_saved);
    }
    NoEcho(const NoEcho&) = delete;
    NoEcho& operator=(const NoEcho&) = delete;

private:
    termios m_saved {};
    bool m_active = false;
};

std::optional<std::string> readLine() {
    std::string line;
    if (!std::getline(std::cin, line)) return std::nullopt;
    // Drops the CR of a CRLF line end.
    if (line.ends_with('\r')) line.pop_back();
    return line;
}

std::optional<std::string> prompt(const char* text) {
    std::fputs(text, stderr);
    std::fflush(stderr);
    // Echo goes off only after the prompt is flushed, and comes back when this returns, also when
    // getline fails.
    const NoEcho quiet;
    return readLine();
}

void wipe(std::string& text) { sodium_memzero(text.data(), text.size()); }

}  // namespace

std::optional<std::string> readNewPassword(std::string& error) {
    if (!::isatty(STDIN_FILENO)) {
        auto line = readLine();
        if (!line) error = "no password on standard input";
        return line;
    }
    auto first = prompt("Password: ");
    // The second prompt is shown only when the first one got a line.
    auto second = first ? prompt("Password again: ") : std::nullopt;
    if (!first || !second) {
        error = "no password given";
        return std::nullopt;
    }
    const bool same = *first == *second;
    // The second copy is zeroed in every case; the first is zeroed too unless it is returned.
    wipe(*second);
    if (!same) {
        wipe(*first);
        error = "the two passwords differ";
        return std::nullopt;
    }
    return first;
}

}  // namespace server
