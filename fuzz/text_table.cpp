// The text table ("app.dat"): read from a file as UTF-16LE and parsed into
// key = text pairs. The parse is checked against a plain, slower reading of
// the same rule.
#include "app/text_table.h"
#include "fuzz_check.h"

#include <cstdint>
#include <string>

namespace {

// The rule as it reads: lines end at "\r\n"; a line with an '=' after its
// first character gives key and text; reading stops once the rest holds no
// '=' or starts with one.
core::TextTable referenceParse(std::u16string_view rest) {
    core::TextTable table;
    for (;;) {
        const size_t lineEnd = rest.find(u"\r\n");
        const std::u16string_view line = rest.substr(0, lineEnd);
        rest = lineEnd == std::u16string_view::npos ? std::u16string_view() : rest.substr(lineEnd + 2);
        const size_t equals = line.find(u'=');
        if (equals != std::u16string_view::npos && equals > 0) {
            table[std::u16string(line.substr(0, equals))] = std::u16string(line.substr(equals + 1));
        }
        const size_t nextEquals = rest.find(u'=');
        if (nextEquals == std::u16string_view::npos || nextEquals == 0) break;
    }
    return table;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::filesystem::path file = fuzz::scratchPath("app.dat");
    fuzz::writeBytes(file, std::string_view(reinterpret_cast<const char*>(data), size));
    const core::TextTable loaded = core::loadTextTable(file);
    const std::u16string text = core::readTextFile(file, core::FirstUnit::Drop).value_or(std::u16string());
    fuzz::check(loaded == core::parseTextTable(text), "loading is reading then parsing");
    fuzz::check(loaded == referenceParse(text), "the parse follows the rule");
    for (const auto& [key, value] : loaded) {
        fuzz::check(!key.empty() && key.find(u"\r\n") == std::u16string::npos, "keys are non-empty single lines");
    }
    return 0;
}
