/*
 * Turns the converter's kept messages and failure reasons into single lines for the status line.
 */
#include "gallery/conversion_sink.h"

namespace core {

namespace {

bool isBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

// The text with every run of blanks and line breaks made one space, trimmed.
std::u16string oneLine(const std::u16string& text) {
    std::u16string line;
    bool pendingSpace = false;
    for (const char16_t c : text) {
        if (isBlank(c)) {
            // A blank counts only after text, so leading blanks vanish; trailing blanks never
            // show, because the space is written only before a next character: "  a\n\n b " gives
            // "a b".
            pendingSpace = !line.empty();
            continue;
        }
        if (pendingSpace) line += u' ';
        pendingSpace = false;
        line += c;
    }
    return line;
}

}  // namespace

std::u16string ConversionSink::lastMessageLine() const { return oneLine(m_lastMessage); }

std::u16string conversionFailureLine(const std::u16string& lead, const std::u16string& movie,
                                     const std::u16string& reason) {
    std::u16string line = lead + u' ' + movie;
    const std::u16string why = oneLine(reason);
    if (!why.empty()) line += u" (" + why + u")";
    return line;
}

}  // namespace core
