/*
 * Holds the converter's option table and parses an argument vector against it. parseOptions walks
 * the elements in order. An element not starting with '-', or only one character long, opens an
 * output file. Any other element is looked up by name, falling back to the catch-all "default"
 * row; when the row has an argument, the next element is taken as that argument, and the row runs
 * through dispatch. dispatch chooses by the row's flags whether the handler sets a field of the
 * session's parameters or calls a session method. A handler of the wrong kind counts as an
 * unrecognized option.
 */
#include "convert/option_table.h"

#include <array>
#include <cstdlib>

namespace core {

namespace {

// The row with the empty name ends every search through findOption, so the nine rows before it are
// the only ones found.
const std::array<OptionEntry, 10> kConversionOptions = {{
    {"f", kOptionHasArgument, PlainHandler{&ConversionSession::forceFormat}, "force format", "fmt"},
    {"i", kOptionHasArgument, PlainHandler{&ConversionSession::openInputFile}, "input file name", "filename"},
    {"r", kVideoArgument, PlainHandler{&ConversionSession::setFrameRate}, "set frame rate (Hz value, fraction or abbreviation)",
     "rate"},
    {"s", kVideoArgument, PlainHandler{&ConversionSession::setFrameSize}, "set frame size (WxH or abbreviation)", "size"},
    {"vcodec", kVideoArgument, PlainHandler{&ConversionSession::selectVideoCodec}, "force video codec ('copy' to copy stream)",
     "codec"},
    {"ar", kAudioArgument, PlainHandler{&ConversionSession::setAudioSampleRate}, "set audio sampling rate (in Hz)", "rate"},
    {"ac", kAudioArgument, PlainHandler{&ConversionSession::setAudioChannels}, "set number of audio channels", "channels"},
    {"acodec", kAudioArgument, PlainHandler{&ConversionSession::selectAudioCodec}, "force audio codec ('copy' to copy stream)",
     "codec"},
    {"default", kCatchAllOption, GenericHandler{&ConversionSession::setGenericOption}, "generic catch all option", ""},
    {"", 0, PlainHandler{nullptr}, "", ""},
}};

const OptionEntry* findOption(std::span<const OptionEntry> table, std::string_view name) {
    for (const OptionEntry& entry : table) {
        if (entry.name.empty()) break;
        if (entry.name == name) return &entry;
    }
    return nullptr;
}

// Runs the row's handler the way its flags say; nothing when it ran, a
// failure otherwise. `unrecognized` is the failure for a row whose handler
// does not fit its flags, or a generic option that no template knows.
Result<void> dispatch(const OptionEntry& entry, const std::string& name, const std::string& argument,
                    ConversionSession& session, const Error& unrecognized) {
    ConversionParameters& parameters = session.parameters();
    const OptionHandler& handler = entry.handler;
    // Flags are tested in a fixed order: string, then bool or int, then float, then generic, and
    // otherwise a plain method call. In this table only "default" has one of these flags, the
    // generic one.
    if (entry.flags & kOptionString) {
        const auto* target = std::get_if<StringTarget>(&handler);
        if (!target) return unrecognized;
        parameters.**target = argument;
    } else if (entry.flags & (kOptionBool | kOptionInt)) {
        const auto* target = std::get_if<IntTarget>(&handler);
        if (!target) return unrecognized;
        // A bool row stores 1 without reading its argument. An int row parses base 10 up to the
        // first non-digit: "12ab" gives 12, and "ab" gives 0.
        parameters.**target =
            (entry.flags & kOptionBool) ? 1 : static_cast<int>(std::strtol(argument.c_str(), nullptr, 10));
    } else if (entry.flags & kOptionFloat) {
        const auto* target = std::get_if<FloatTarget>(&handler);
        if (!target) return unrecognized;
        parameters.**target = std::strtof(argument.c_str(), nullptr);
    } else if (entry.flags & kOptionGeneric) {
        const auto* generic = std::get_if<GenericHandler>(&handler);
        // A negative return from the generic handler is reported as the unrecognized-option error.
        if (!generic || (session.**generic)(name, argument) < 0) return unrecognized;
    } else {
        const auto* plain = std::get_if<PlainHandler>(&handler);
        if (!plain || !*plain) return unrecognized;
        // The plain handler's own result is returned, so its message reaches the caller instead of
        // the unrecognized one.
        return (session.**plain)(argument);
    }
    return succeeded();
}

}  // namespace

std::span<const OptionEntry> conversionOptions() { return kConversionOptions; }

Result<void> parseOptions(std::span<const std::string> arguments, std::span<const OptionEntry> table,
                        ConversionSession& session) {
    // An empty vector gives an empty program name and, since the loop starts at 1, success with
    // nothing run.
    const std::string program = arguments.empty() ? std::string() : arguments[0];
    for (size_t index = 1; index < arguments.size(); ++index) {
        const std::string& element = arguments[index];
        // Elements shorter than two characters count as file names, so a lone "-" opens an output
        // named "-".
        if (element.size() < 2 || element[0] != '-') {
            if (auto step = session.openOutputFile(element); !step) return step;
            continue;
        }
        // Built for each option, because both the lookup and dispatch may return it.
        const Error unrecognized(formatMessage("%s: unrecognized option '%s'\n", program.c_str(), element.c_str()));
        const std::string name = element.substr(1);
        const OptionEntry* entry = findOption(table, name);
        // An unknown name goes to the catch-all row, which receives the name and its argument;
        // only a table without "default" fails here.
        if (!entry) entry = findOption(table, "default");
        if (!entry) return unrecognized;

        std::string argument;
        // The argument is the next element whatever it looks like: "-f -i" takes "-i" as the
        // format, and the index steps past it.
        if (entry->flags & kOptionHasArgument) {
            if (index + 1 >= arguments.size()) {
                return Error(
                    formatMessage("%s: missing argument for option '%s'\n", program.c_str(), element.c_str()));
            }
            argument = arguments[++index];
        }
        if (auto step = dispatch(*entry, name, argument, session, unrecognized); !step) return step;
    }
    return succeeded();
}

}  // namespace core
